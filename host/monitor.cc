#include "host/monitor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/signals.h"

namespace host {

namespace {

// A peer that has not said what it wants by then is closed.
constexpr std::int64_t kRequestTimeoutUs = 5'000'000;
// Keys a watcher may send: a burst of this many, then one every kKeyRefillUs.
// A watcher that sends faster is not read for a while, so a flood cannot
// keep the door busy.
constexpr int kKeyBurst = 64;
constexpr std::int64_t kKeyRefillUs = 5'000;
// Keys taken from watchers and not yet asked for by the door; more are
// dropped, as a full PC keyboard buffer drops them.
constexpr std::size_t kMaxQueuedKeys = 64;
// Room in the kernel for a watcher's screens: a watcher this far behind is
// dropped.
constexpr int kPeerSendBuffer = 256 * 1024;

// The socket path as a signal handler can reach it.
char g_socket_path[sizeof(sockaddr_un::sun_path)] = {};

std::int64_t UnixNow() { return static_cast<std::int64_t>(::time(nullptr)); }

bool SocketAddress(const std::string& path, sockaddr_un& address, std::string& error) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "the socket path '" + path + "' is too long for a Unix socket";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The default run directory: made 0700 when missing; refused when it is
// not a directory of this user's (someone may have put it there first).
bool PrepareDirectory(const std::string& dir, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    error = dir + " is not a directory of this user's; not serving the console there";
    return false;
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    error = "cannot make " + dir + " private: " + std::strerror(errno);
    return false;
  }
  return true;
}

// True when a door answers on the socket at address.
bool SomeoneAnswers(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

void PutLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t GetLittle(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

std::vector<std::uint8_t> EncodeHello(const NodeInfo& info) {
  std::vector<std::uint8_t> out = {'H', kSpyProtocolVersion, static_cast<std::uint8_t>(info.node)};
  out.push_back(static_cast<std::uint8_t>((info.started ? 1 : 0) | (info.local ? 2 : 0)));
  PutLittle(out, static_cast<std::uint16_t>(info.time_left_minutes), 2);
  PutLittle(out, static_cast<std::uint64_t>(info.since_unix), 8);
  const std::size_t length = std::min<std::size_t>(info.name.size(), 255);
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), info.name.begin(), info.name.begin() + static_cast<std::ptrdiff_t>(length));
  return out;
}

bool DecodeHello(const std::uint8_t* message, std::size_t size, NodeInfo& info) {
  constexpr std::size_t kFixed = 15;
  if (size < kFixed || message[0] != 'H' || message[1] != kSpyProtocolVersion) return false;
  const std::size_t length = message[14];
  if (size != kFixed + length) return false;
  info.node = message[2];
  info.started = (message[3] & 1) != 0;
  info.local = (message[3] & 2) != 0;
  info.time_left_minutes = static_cast<std::int16_t>(GetLittle(message + 4, 2));
  info.since_unix = static_cast<std::int64_t>(GetLittle(message + 6, 8));
  info.name.assign(reinterpret_cast<const char*>(message + kFixed), length);
  return true;
}

std::string MonitorDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/quilbo";
  return "/tmp/quilbo-" + std::to_string(::geteuid());
}

std::string MonitorSocketPath(int node) {
  return MonitorDirectory() + "/node" + std::to_string(node) + ".sock";
}

void EmergencyRemoveMonitorSocket() {
  if (g_socket_path[0] != '\0') ::unlink(g_socket_path);
}

struct Monitor::Peer {
  enum class State { kAsking, kWatching };
  int fd = -1;
  State state = State::kAsking;
  bool keys = false;
  std::int64_t connected_us = 0;
  int key_tokens = kKeyBurst;
  std::int64_t refilled_us = 0;

  void Refill(std::int64_t now_us) {
    if (key_tokens >= kKeyBurst) {
      refilled_us = now_us;
      return;
    }
    const std::int64_t earned = (now_us - refilled_us) / kKeyRefillUs;
    if (earned <= 0) return;
    key_tokens = static_cast<int>(std::min<std::int64_t>(kKeyBurst, key_tokens + earned));
    refilled_us += earned * kKeyRefillUs;
  }
};

std::unique_ptr<Monitor> Monitor::Open(const std::string& path, int node, std::string& error) {
  sockaddr_un address{};
  if (!SocketAddress(path, address, error)) return nullptr;
  const std::string default_dir = MonitorDirectory();
  if (path.rfind(default_dir + "/", 0) == 0 && !PrepareDirectory(default_dir, error)) {
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("cannot make the console socket: ") + std::strerror(errno);
    return nullptr;
  }
  // The socket is made owner-only from the start: no moment in which
  // another user could connect.
  const mode_t old_mask = ::umask(0177);
  auto bind_socket = [&] {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  bool bound = bind_socket();
  if (!bound && errno == EADDRINUSE) {
    struct stat st {};
    if (SomeoneAnswers(address)) {
      ::umask(old_mask);
      ::close(fd);
      error = "node " + std::to_string(node) + " is already served by a running door on " + path +
              "; this door runs unwatched";
      return nullptr;
    }
    // A socket left by a door that was killed: replace it, but nothing
    // that is not a socket.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && ::unlink(path.c_str()) == 0) {
      bound = bind_socket();
    } else {
      errno = EADDRINUSE;
    }
  }
  const int bind_errno = errno;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 8) != 0) {
    error =
        "cannot serve the console on " + path + ": " + std::strerror(bound ? errno : bind_errno);
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<Monitor> monitor(new Monitor());
  monitor->path_ = path;
  monitor->node_ = node;
  monitor->listen_fd_ = fd;
  monitor->since_unix_ = UnixNow();
  std::memcpy(g_socket_path, path.c_str(), path.size() + 1);
  SetEmergencyCleanup(&EmergencyRemoveMonitorSocket);
  return monitor;
}

Monitor::~Monitor() { Close(); }

void Monitor::Close() {
  if (listen_fd_ < 0) return;
  const std::uint8_t end = 'E';
  for (auto& peer : peers_) {
    if (peer->state == Peer::State::kWatching) Send(*peer, &end, 1);
    ::close(peer->fd);
  }
  peers_.clear();
  watchers_ = typists_ = 0;
  ::close(listen_fd_);
  listen_fd_ = -1;
  ::unlink(path_.c_str());
  SetEmergencyCleanup(nullptr);
  g_socket_path[0] = '\0';
}

std::size_t Monitor::AddPollFds(pollfd* fds, std::size_t room, bool keys, std::int64_t now_us) {
  if (listen_fd_ < 0 || room == 0) return 0;
  Sweep();
  std::size_t n = 0;
  fds[n++] = {listen_fd_, POLLIN, 0};
  // One entry a peer, in order, so that HandlePollFds finds each one's.
  for (auto& peer : peers_) {
    if (n == room) break;
    if (peer->state == Peer::State::kAsking && now_us - peer->connected_us > kRequestTimeoutUs) {
      Drop(*peer);
    }
    if (peer->fd < 0) {
      fds[n++] = {-1, 0, 0};
      continue;
    }
    peer->Refill(now_us);
    // A watcher that may type is heard while the door takes keys and the
    // watcher has not sent too many; one that only watches is heard so
    // that its leaving is seen.
    const bool listen = peer->state == Peer::State::kAsking || !peer->keys ||
                        (keys && peer->key_tokens > 0 && keys_.size() < kMaxQueuedKeys);
    fds[n++] = {listen ? peer->fd : -1, POLLIN, 0};
  }
  return n;
}

void Monitor::HandlePollFds(const pollfd* fds, std::size_t count, std::int64_t now_us) {
  if (listen_fd_ < 0 || count == 0) return;
  // The entries follow peers_ in order, after the socket's own.
  const std::size_t peers = std::min(count - 1, peers_.size());
  for (std::size_t i = 0; i < peers; ++i) {
    if (fds[i + 1].fd >= 0 && fds[i + 1].revents != 0 && peers_[i]->fd >= 0) {
      Read(*peers_[i], now_us);
    }
  }
  if (fds[0].revents & POLLIN) Accept(now_us);
  Sweep();
}

std::int64_t Monitor::NextDueUs() const {
  std::int64_t due = 0;
  for (const auto& peer : peers_) {
    if (peer->fd < 0 || !peer->keys || peer->key_tokens > 0) continue;
    const std::int64_t at = peer->refilled_us + kKeyRefillUs;
    if (due == 0 || at < due) due = at;
  }
  return due;
}

void Monitor::Accept(std::int64_t now_us) {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t length = sizeof cred;
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0;
    std::string refusal;
    if (!known || (cred.uid != ::geteuid() && cred.uid != 0)) {
      refusal = "Nrefused: only the door's own user may watch this node";
    } else if (peers_.size() >= kMaxPeers) {
      refusal = "Nrefused: " + std::to_string(kMaxPeers) + " watchers are attached already";
    }
    if (!refusal.empty()) {
      ::send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      // What the peer sent already is taken first: a socket closed with
      // unread messages resets the connection, and the refusal would be
      // lost with it.
      std::uint8_t discard[64];
      while (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
      }
      ::close(fd);
      continue;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kPeerSendBuffer, sizeof kPeerSendBuffer);
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    peer->connected_us = now_us;
    peer->refilled_us = now_us;
    peers_.push_back(std::move(peer));
  }
}

void Monitor::Read(Peer& peer, std::int64_t now_us) {
  // A few messages a wait: the rest stay in the socket for the next.
  for (int i = 0; i < 16 && peer.fd >= 0; ++i) {
    if (peer.state == Peer::State::kWatching && peer.keys && peer.key_tokens <= 0) return;
    std::uint8_t message[16];
    const ssize_t n = ::recv(peer.fd, message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0 || static_cast<std::size_t>(n) > sizeof message ||
        !Answer(peer, message, static_cast<std::size_t>(n), now_us)) {
      Drop(peer);
      return;
    }
  }
}

bool Monitor::Answer(Peer& peer, const std::uint8_t* message, std::size_t size,
                     std::int64_t now_us) {
  NodeInfo info;
  if (info_) info = info_();
  info.node = node_;
  info.since_unix = since_unix_;
  const std::uint8_t kind = message[0];
  if (peer.state == Peer::State::kAsking) {
    if (kind == 'L' && size == 1) {
      const std::vector<std::uint8_t> hello = EncodeHello(info);
      Send(peer, hello.data(), hello.size());
      return false;  // answered: the connection ends
    }
    if (kind != 'W' || size != 2 || (message[1] != 'K' && message[1] != 'R')) return false;
    const std::vector<std::uint8_t> hello = EncodeHello(info);
    if (!Send(peer, hello.data(), hello.size())) return false;
    peer.state = Peer::State::kWatching;
    peer.keys = message[1] == 'K';
    ++watchers_;
    if (peer.keys) ++typists_;
    if (cells_ != nullptr) SendScreen(peer);
    return peer.fd >= 0;
  }
  if (kind != 'K' || size != 3 || !peer.keys) return false;
  peer.Refill(now_us);
  --peer.key_tokens;
  if (keys_.size() < kMaxQueuedKeys) keys_.push_back({message[1], message[2]});
  return true;
}

bool Monitor::Send(Peer& peer, const std::uint8_t* message, std::size_t size) {
  if (peer.fd < 0) return false;
  const ssize_t n = ::send(peer.fd, message, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n == static_cast<ssize_t>(size)) return true;
  // Full (it has fallen behind) or gone: either way it is not waited for.
  Drop(peer);
  return false;
}

void Monitor::SendScreen(Peer& peer) {
  if (frame_.empty()) {
    frame_.resize(kScreenMessageBytes);
    frame_[0] = 'S';
  }
  std::memcpy(frame_.data() + 1, cells_, kScreenCellBytes);
  std::uint8_t* c = frame_.data() + 1 + kScreenCellBytes;
  c[0] = static_cast<std::uint8_t>(cursor_.column);
  c[1] = static_cast<std::uint8_t>(cursor_.row);
  c[2] = cursor_.start_line;
  c[3] = cursor_.end_line;
  Send(peer, frame_.data(), frame_.size());
}

void Monitor::Show(const std::uint8_t* cells, const pc::CursorState& cursor) {
  cells_ = cells;
  cursor_ = cursor;
  if (watchers_ == 0) return;
  for (auto& peer : peers_) {
    if (peer->state == Peer::State::kWatching) SendScreen(*peer);
  }
  Sweep();
}

void Monitor::Beep() {
  if (watchers_ == 0) return;
  const std::uint8_t bell = 'B';
  for (auto& peer : peers_) {
    if (peer->state == Peer::State::kWatching) Send(*peer, &bell, 1);
  }
  Sweep();
}

bool Monitor::TakeKey(pc::KeyEvent& key) {
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

void Monitor::Drop(Peer& peer) {
  if (peer.fd < 0) return;
  ::close(peer.fd);
  peer.fd = -1;
  if (peer.state == Peer::State::kWatching) {
    --watchers_;
    if (peer.keys) --typists_;
  }
}

void Monitor::Sweep() {
  std::erase_if(peers_, [](const std::unique_ptr<Peer>& p) { return p->fd < 0; });
}

}  // namespace host
