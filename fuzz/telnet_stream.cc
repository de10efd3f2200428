// What a telnet caller sends into a running door session: the same schedule
// as the caller stream (caller_stream.cc), each piece of the caller's bytes
// going through the telnet line first (and, with bit 3 of the header, the
// UTF-8 line above it, as --charset=utf8 puts it), whose output is what
// arrives on the door's line.
//
// Rules checked: the session ends by itself with exit code 0; the telnet
// line never hands over more than it was asked for, nor more than the caller
// sent (a sub-negotiation never turns on decompression); until the first IAC
// (FFh), the bytes arrive unchanged except for the NUL or line feed a client
// sends after a carriage return; and what the door sent, written through a telnet line, reads back
// through telnet as the very same bytes.
#include <cstddef>
#include <memory>
#include <string>

// libtelnet's header needs size_t declared before it.
#include <libtelnet.h>

#include "fuzz/caller_session.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "host/charset.h"
#include "host/telnet.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

// The socket under the telnet line: what the caller's client sent waits to
// be read, and what the door writes piles up.
class MemoryLine : public host::Line {
 public:
  void Arrive(const std::string& bytes) { incoming_ += bytes; }
  bool HasIncoming() const { return !incoming_.empty(); }
  const std::string& Written() const { return written_; }

  int ReadFd() const override { return -1; }
  int WriteFd() const override { return -1; }
  std::size_t Read(std::uint8_t* buffer, std::size_t max) override {
    const std::size_t n = std::min(max, incoming_.size());
    std::copy_n(incoming_.begin(), n, buffer);
    incoming_.erase(0, n);
    return n;
  }
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
    written_.append(reinterpret_cast<const char*>(bytes), count);
    return count;
  }
  void Flush() override {}
  bool OutputPending() const override { return false; }
  void Drain(int) override {}
  bool Carrier() override { return true; }
  bool Cts() override { return true; }

 private:
  std::string incoming_;
  std::string written_;
};

// The caller's side of the line: the telnet line on a memory socket, and
// the UTF-8 line above it when asked for.
struct CallerLine {
  explicit CallerLine(bool utf8) {
    auto memory = std::make_unique<MemoryLine>();
    socket = memory.get();
    auto telnet = std::make_unique<host::TelnetLine>(std::move(memory));
    line = utf8 ? host::WithCharset(std::move(telnet), "utf8") : std::move(telnet);
  }
  MemoryLine* socket = nullptr;
  std::unique_ptr<host::Line> line;
};

// Reads everything the line can hand over now, in reads of varying size.
std::string ReadAll(CallerLine& caller, std::size_t& read_size) {
  std::string out;
  std::uint8_t buffer[97];
  for (int idle = 0; idle < 2;) {
    read_size = read_size % sizeof buffer + 1;
    const std::size_t n = caller.line->Read(buffer, read_size);
    if (n > read_size) Fail("the telnet line handed over more than it was asked for");
    out.append(reinterpret_cast<const char*>(buffer), n);
    // A read may take raw bytes that hold nothing for the door.
    idle = n == 0 && !caller.socket->HasIncoming() ? idle + 1 : 0;
  }
  return out;
}

// The door's bytes through a telnet line, and the wire read back by a
// plain telnet peer.
void CheckDoorOutput(const std::string& sent) {
  auto memory = std::make_unique<MemoryLine>();
  MemoryLine* socket = memory.get();
  host::TelnetLine line(std::move(memory));
  std::size_t at = 0;
  while (at < sent.size()) {
    const std::size_t n =
        line.Write(reinterpret_cast<const std::uint8_t*>(sent.data() + at), sent.size() - at);
    if (n == 0) Fail("the telnet line took none of the door's bytes");
    at += n;
  }
  line.Flush();

  std::string data;
  telnet_t* peer = telnet_init(
      nullptr,
      [](telnet_t*, telnet_event_t* event, void* out) {
        if (event->type == TELNET_EV_DATA) {
          static_cast<std::string*>(out)->append(event->data.buffer, event->data.size);
        }
      },
      0, &data);
  telnet_recv(peer, socket->Written().data(), socket->Written().size());
  telnet_free(peer);
  if (data != sent) Fail("what the door sent does not read back through telnet");
}

}  // namespace

int TelnetStream(const std::uint8_t* data, std::size_t size) {
  const bool utf8 = size > 0 && (data[0] & 8) != 0;
  CallerLine caller(utf8);
  bool after_cr = false;
  // Once an IAC has come, telnet's own state (a command cut short, a
  // sub-negotiation still open) decides what the next bytes are.
  bool iac_seen = false;
  std::size_t read_size = 0;
  std::size_t sent_bytes = 0;
  std::size_t arrived_bytes = 0;
  const int result = RunCallerSession(data, size, [&](const std::string& piece) {
    caller.socket->Arrive(piece);
    std::string arrived = ReadAll(caller, read_size);
    sent_bytes += piece.size();
    arrived_bytes += arrived.size();
    if (arrived_bytes > sent_bytes) Fail("the telnet line handed over more than the caller sent");
    iac_seen = iac_seen || piece.find('\xff') != std::string::npos;
    if (!utf8 && !iac_seen && arrived != fuzz_support::WithoutLineEndAfterCr(piece, after_cr)) {
      Fail("bytes without IAC did not arrive as sent: \"" + fuzz_support::Escaped(piece) +
           "\" gave \"" + fuzz_support::Escaped(arrived) + "\"");
    }
    return arrived;
  });
  CheckDoorOutput(fuzz_support::World().Sent());
  return result;
}

}  // namespace fuzz_targets
