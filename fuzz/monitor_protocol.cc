// The sysop's console from both ends: the door's monitor on a real socket,
// with clients that connect and say what the input makes them say, and the
// spy's reader of what a door sends.
//
// Input: steps of an operation byte and what it needs. Its top 2 bits:
//   0  a new client connects
//   1  client (low 5 bits) sends a message: a length byte (low 6 bits)
//      and that many bytes
//   2  (low 6 bits) * 100 ms pass
//   3  bit 5 clear: the door shows a new screen (bit 0 set: rings the bell
//      too); bit 5 set: the spy's reader takes a message straight from the
//      input, a length byte (two, low byte first, with bit 4; 8191 at
//      most) and that many bytes
// After each step the door takes up what its socket and peers have, and
// every client reads what it was sent. At the end the door closes.
//
// Rules checked: everything the door sends is a message the spy reads (no
// unknown kind, no wrong size); a client's first message is a hello or a
// refusal, screens and bells come only after a hello, nothing after a
// refusal or the end; a hello never counts more watchers than places; the
// door takes no more keys than watchers sent; once it closes, every client
// finds its connection ended; a refusal as the spy shows it is printable
// ASCII and bounded; a hello the spy reads encodes back to the same bytes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "host/monitor.h"
#include "host/monitor_protocol.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Escaped;
using fuzz_support::Fail;
using fuzz_support::InputReader;

constexpr std::size_t kMaxClients = 24;

const std::string& SocketPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/quilbo-fuzz-monitor-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) Fail("no directory for the socket");
    return std::string(pattern) + "/node.sock";
  }();
  return path;
}

struct Client {
  int fd = -1;
  bool greeted = false;  // had its hello
  bool ended = false;    // had a refusal or the end, or the connection ended
  bool closed = false;
};

void CheckRefusalText(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E)
      Fail("a refusal shows a byte that is not printable: " + Escaped(text));
  }
  if (text.size() > host::kRefusalTextMax * 4 + 3) Fail("a refusal is shown unbounded");
}

// Reads what the door sent client, and checks it.
void ReadClient(Client& client) {
  std::vector<std::uint8_t> buffer(host::kSpyMessageMax + 1);
  while (!client.closed) {
    const ssize_t n = ::recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      client.closed = true;
      return;
    }
    if (static_cast<std::size_t>(n) > host::kSpyMessageMax)
      Fail("the door sent a message too long");
    if (client.ended) Fail("the door sent a message after a refusal or the end");
    const host::DoorMessage message =
        host::DecodeDoorMessage(buffer.data(), static_cast<std::size_t>(n));
    const std::string bytes(buffer.begin(), buffer.begin() + std::min<ssize_t>(n, 40));
    switch (message.kind) {
      case host::DoorMessage::Kind::kInvalid:
        Fail("the spy cannot read what the door sent: " + Escaped(bytes));
        break;
      case host::DoorMessage::Kind::kHello:
        if (client.greeted) Fail("a second hello");
        if (message.hello.watchers > message.hello.places ||
            message.hello.places != static_cast<int>(host::Monitor::kMaxWatchers)) {
          Fail("a hello counts " + std::to_string(message.hello.watchers) + " watchers in " +
               std::to_string(message.hello.places) + " places");
        }
        client.greeted = true;
        break;
      case host::DoorMessage::Kind::kScreen:
      case host::DoorMessage::Kind::kBell:
        if (!client.greeted) Fail("a screen or a bell before the hello");
        break;
      case host::DoorMessage::Kind::kEnd:
        if (!client.greeted) Fail("the end before the hello");
        client.ended = true;
        break;
      case host::DoorMessage::Kind::kRefusal:
        if (client.greeted) Fail("a refusal after the hello");
        CheckRefusalText(message.refusal);
        client.ended = true;
        break;
    }
  }
}

// The spy's reader on bytes that no door checked.
void ReadAsSpy(const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const host::DoorMessage message = host::DecodeDoorMessage(data, bytes.size());
  if (message.kind == host::DoorMessage::Kind::kRefusal) CheckRefusalText(message.refusal);
  if (message.kind == host::DoorMessage::Kind::kHello) {
    const std::vector<std::uint8_t> again = host::EncodeHello(message.hello);
    if (std::string(again.begin(), again.end()) != bytes) {
      Fail("a hello reads back as another: " + Escaped(bytes));
    }
  }
}

// The door's turn: what its socket and peers have is taken up.
void DoorStep(host::Monitor& monitor, std::int64_t now_us) {
  std::array<pollfd, host::Monitor::kMaxPollFds> fds{};
  const std::size_t n = monitor.AddPollFds(fds.data(), fds.size(), true, now_us);
  if (n == 0) return;
  if (::poll(fds.data(), n, 0) > 0) monitor.HandlePollFds(fds.data(), n, now_us);
}

}  // namespace

int MonitorProtocol(const std::uint8_t* data, std::size_t size) {
  std::string error;
  std::unique_ptr<host::Monitor> monitor = host::Monitor::Open(SocketPath(), 3, error);
  if (monitor == nullptr) Fail("the monitor does not open: " + error);
  monitor->SetInfo([] {
    host::NodeInfo info;
    info.started = true;
    info.name = "Fuzz \x1b[2J Caller";
    return info;
  });
  static std::array<std::uint8_t, host::kScreenCellBytes> cells{};
  pc::CursorState cursor;
  std::vector<Client> clients;
  std::size_t keys_sent = 0;
  std::size_t keys_taken = 0;
  std::int64_t now_us = 0;
  InputReader in(data, size);
  while (!in.empty()) {
    const std::uint8_t op = in.Byte();
    switch (op >> 6) {
      case 0: {
        if (clients.size() >= kMaxClients) break;
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, SocketPath().c_str(), SocketPath().size() + 1);
        if (fd < 0) Fail("no socket for a client");
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
          ::close(fd);  // the door's queue is full for now
          break;
        }
        clients.push_back({fd});
        break;
      }
      case 1: {
        const std::string message = in.Bytes(in.Byte() & 0x3F);
        if (clients.empty()) break;
        Client& client = clients[(op & 0x1F) % clients.size()];
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
        if (host::DecodeSpyRequest(bytes, message.size()).kind == host::SpyRequest::Kind::kKey) {
          ++keys_sent;
        }
        ::send(client.fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      }
      case 2: now_us += static_cast<std::int64_t>(op & 0x3F) * 100'000; break;
      default:
        if ((op & 0x20) != 0) {
          std::size_t length = in.Byte();
          if ((op & 0x10) != 0) length = (length | static_cast<std::size_t>(in.Byte()) << 8) % 8192;
          ReadAsSpy(in.Bytes(length));
        } else {
          cells[static_cast<std::size_t>(now_us / 1000 + op) % cells.size()] ^= op;
          cursor.column = static_cast<std::uint8_t>(op % 80);
          monitor->Show(cells.data(), cursor);
          if ((op & 1) != 0) monitor->Beep();
        }
        break;
    }
    DoorStep(*monitor, now_us);
    pc::KeyEvent key;
    while (monitor->TakeKey(key)) ++keys_taken;
    if (keys_taken > keys_sent) Fail("the door took keys nobody sent");
    for (Client& client : clients) ReadClient(client);
  }
  monitor->Close();
  for (Client& client : clients) {
    ReadClient(client);
    if (!client.closed) Fail("a connection outlived the door's end");
    ::close(client.fd);
  }
  return 0;
}

}  // namespace fuzz_targets
