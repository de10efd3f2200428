// The telnet line over a real socket pair: the descriptor line (FdLine) under
// the telnet line, as --line=fd:N --telnet builds them, with the caller's
// client at the other end of the pair.
//
// Input: pieces of a control byte, a length byte and that many bytes (the
// low 6 bits of the length; its top 2 bits send the bytes 1, 8, 64 or 256
// times over). Control bit 7 clear: the client sends the bytes, and the door
// reads what the line hands over, in reads of 1 to 64 bytes (the low 6 bits
// of the control byte, plus one) until nothing more comes. Bit 7 set: the
// door writes the bytes and flushes, and the client reads the wire. At the
// end the client hangs up.
//
// Rules checked: a read never hands over more than it was asked for; the
// door never gets more bytes than the client sent (nothing the caller sends
// expands); until the client's first IAC (FFh) the bytes arrive as sent,
// less the LF or NUL a client puts after CR; what the door wrote reads back
// through a plain telnet peer as the very same bytes; after the hang-up the
// line has no carrier; nothing waits.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>

// libtelnet's header needs size_t declared before it.
#include <libtelnet.h>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "host/line_fd.h"
#include "host/telnet.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Escaped;
using fuzz_support::Fail;

constexpr int kRepeats[4] = {1, 8, 64, 256};

// The client's end of the pair, with a plain telnet peer that decodes what
// the door sent.
class Client {
 public:
  explicit Client(int fd) : fd_(fd) { peer_ = telnet_init(nullptr, OnEvent, 0, this); }
  ~Client() {
    telnet_free(peer_);
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends what fits now; answers how much.
  std::size_t Send(const std::string& bytes) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // Reads and decodes whatever the door has sent so far.
  void ReadWire() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return;
      telnet_recv(peer_, buffer, static_cast<std::size_t>(n));
    }
  }
  void HangUp() {
    ::close(fd_);
    fd_ = -1;
  }
  const std::string& Decoded() const { return decoded_; }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    if (event->type == TELNET_EV_DATA) {
      static_cast<Client*>(self)->decoded_.append(event->data.buffer, event->data.size);
    }
  }
  int fd_;
  telnet_t* peer_ = nullptr;
  std::string decoded_;
};

std::size_t Unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Reads what the line hands over now, in reads of read_size bytes. A read
// may take raw bytes that hold nothing for the door (negotiation): only an
// empty read with nothing left in the socket says there is nothing more.
std::string ReadAvailable(host::Line& line, int fd, std::size_t read_size) {
  std::string out;
  std::uint8_t buffer[64];
  for (;;) {
    const std::size_t n = line.Read(buffer, read_size);
    if (n > read_size) Fail("the telnet line handed over more than it was asked for");
    out.append(reinterpret_cast<const char*>(buffer), n);
    if (n == 0 && Unread(fd) == 0) return out;
  }
}

}  // namespace

int TelnetSocket(const std::uint8_t* data, std::size_t size) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  Client client(pair[0]);
  host::TelnetLine line(std::make_unique<host::FdLine>(pair[1], pair[1], true));

  fuzz_support::InputReader in(data, size);
  std::size_t sent_total = 0;
  std::size_t read_total = 0;
  std::string written;
  bool iac_seen = false;
  bool after_cr = false;
  while (!in.empty()) {
    const std::uint8_t control = in.Byte();
    const std::uint8_t length = in.Byte();
    const std::string once = in.Bytes(length & 0x3F);
    std::string bytes;
    for (int i = kRepeats[length >> 6]; i > 0; --i) bytes += once;

    if (control & 0x80) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
      const std::size_t taken = line.Write(p, bytes.size());
      if (taken > bytes.size()) Fail("the telnet line took more than it was given");
      written.append(bytes, 0, taken);
      for (int round = 0; round < 64 && line.OutputPending(); ++round) {
        line.Flush();
        client.ReadWire();
      }
      continue;
    }
    const std::size_t sent = client.Send(bytes);
    sent_total += sent;
    const std::string arrived = ReadAvailable(line, pair[1], (control & 0x3F) + 1u);
    read_total += arrived.size();
    // The door's answers to the client's negotiation go to the client.
    client.ReadWire();
    if (read_total > sent_total) {
      Fail("the door got " + std::to_string(read_total) + " bytes of " +
           std::to_string(sent_total) + " the client sent");
    }
    const std::string piece = bytes.substr(0, sent);
    const bool plain = !iac_seen && piece.find('\xff') == std::string::npos;
    iac_seen = iac_seen || !plain;
    if (plain && arrived != fuzz_support::WithoutLineEndAfterCr(piece, after_cr)) {
      Fail("bytes without IAC did not arrive as sent: \"" + Escaped(piece) + "\" gave \"" +
           Escaped(arrived) + "\"");
    }
  }

  // What the door wrote, and the line's own negotiation, reach the client.
  for (int round = 0; round < 64 && line.OutputPending(); ++round) {
    line.Flush();
    client.ReadWire();
  }
  client.ReadWire();
  if (client.Decoded() != written) {
    Fail("what the door wrote reads back as \"" + Escaped(client.Decoded()) + "\", not \"" +
         Escaped(written) + "\"");
  }
  client.HangUp();
  std::uint8_t rest[64];
  for (int round = 0; round < 1024 && line.Read(rest, sizeof rest) > 0; ++round) {
  }
  if (line.Carrier()) Fail("the line still has carrier after the client hung up");
  line.Close();
  return 0;
}

}  // namespace fuzz_targets
