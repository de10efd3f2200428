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
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/file_access.h"
#include "host/signals.h"

namespace host {

namespace {

// A peer that has not said what it wants by then is closed. The spy asks
// at once; a peer that says nothing is no watcher.
constexpr std::int64_t kRequestTimeoutUs = 2'000'000;
// How often a door whose node another door serves looks whether that door
// has ended.
constexpr std::int64_t kTakeOverRetryUs = 1'000'000;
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

// The socket (as bound: its device and inode) and the door's own
// directory, as a signal handler can reach them.
char g_socket_path[sizeof(sockaddr_un::sun_path)] = {};
dev_t g_socket_dev = 0;
ino_t g_socket_ino = 0;
char g_own_dir[sizeof(sockaddr_un::sun_path)] = {};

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

// Who answers on the socket at address.
enum class Answerer : std::uint8_t { kNobody, kOurs, kStranger };
Answerer WhoAnswers(const sockaddr_un& address, uid_t& uid) {
  // Never waits: a door that is stopped with its queue full is there all
  // the same.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Answerer::kNobody;
  Answerer who = Answerer::kNobody;
  const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (connected != 0 && errno == EAGAIN) {
    who = Answerer::kOurs;
  } else if (connected == 0) {
    ucred cred{};
    socklen_t length = sizeof cred;
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0;
    uid = cred.uid;
    who =
        known && (cred.uid == ::geteuid() || cred.uid == 0) ? Answerer::kOurs : Answerer::kStranger;
  }
  ::close(fd);
  return who;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool CopyForSignal(const std::string& text, char* out, std::size_t room) {
  if (text.size() >= room) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

std::string MonitorDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/quilbo";
  return "/tmp/quilbo-" + std::to_string(::geteuid());
}

std::string MonitorSocketPath(int node) {
  return MonitorDirectory() + "/node" + std::to_string(node) + ".sock";
}

std::string FallbackDirectoryPrefix(uid_t uid) {
  return "/tmp/quilbo-" + std::to_string(uid) + ".";
}

std::string UserText(uid_t uid) {
  const std::string name = UserName(uid);
  if (name == std::to_string(uid)) return "uid " + name;
  return name + " (uid " + std::to_string(uid) + ")";
}

RunDirectory CheckRunDirectory(const std::string& dir, uid_t uid, bool make_private,
                               std::string& why) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return RunDirectory::kMissing;
    why = dir + ": " + std::strerror(errno);
    return RunDirectory::kUnfit;
  }
  if (S_ISLNK(st.st_mode)) {
    why = dir + " is a symbolic link";
  } else if (!S_ISDIR(st.st_mode)) {
    why = dir + " is not a directory";
  } else if (st.st_uid != uid) {
    why = dir + " belongs to " + UserText(st.st_uid) + ", not to " + UserText(uid);
  } else if (make_private && (st.st_mode & 0077) != 0) {
    if (::chmod(dir.c_str(), 0700) == 0) return RunDirectory::kFit;
    why = "cannot make " + dir + " private: " + std::strerror(errno);
  } else if ((st.st_mode & 0022) != 0) {
    why = dir + " can be written by others (mode " + Octal(st.st_mode) + ")";
  } else {
    return RunDirectory::kFit;
  }
  return RunDirectory::kUnfit;
}

void EmergencyRemoveMonitorSocket() {
  if (g_socket_path[0] != '\0') {
    struct stat st {};
    if (::lstat(g_socket_path, &st) == 0 && st.st_dev == g_socket_dev &&
        st.st_ino == g_socket_ino) {
      ::unlink(g_socket_path);
    }
  }
  if (g_own_dir[0] != '\0') ::rmdir(g_own_dir);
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
  std::unique_ptr<Monitor> monitor(new Monitor());
  monitor->path_ = path;
  monitor->node_ = node;
  monitor->since_unix_ = UnixNow();
  const std::string default_dir = MonitorDirectory();
  if (path.rfind(default_dir + "/", 0) == 0) {
    std::string why;
    RunDirectory check = RunDirectory::kMissing;
    if (::mkdir(default_dir.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot create " + default_dir + ": " + std::strerror(errno);
      check = RunDirectory::kUnfit;
    } else {
      check = CheckRunDirectory(default_dir, ::geteuid(), true, why);
      if (check == RunDirectory::kMissing) why = default_dir + " has gone";
    }
    if (check != RunDirectory::kFit) {
      // Someone else may have made it first (only root can remove it from
      // /tmp then): a directory nobody can foresee serves instead.
      std::string pattern = FallbackDirectoryPrefix(::geteuid()) + "XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) {
        error = why + "; nor can a directory of the door's own be made: " + std::strerror(errno);
        return nullptr;
      }
      monitor->own_dir_ = pattern;
      monitor->path_ = pattern + path.substr(default_dir.size());
      CopyForSignal(monitor->own_dir_, g_own_dir, sizeof g_own_dir);
      SetEmergencyCleanup(&EmergencyRemoveMonitorSocket);
      monitor->notes_.push_back({"the console's directory is not fit: " + why +
                                     "; quilbo-spy finds this door in " + pattern +
                                     " instead (remove " + default_dir + ", as root if need be)",
                                 true});
    }
  }
  switch (monitor->Bind(error)) {
    case Bound::kBound: break;
    case Bound::kTaken:
      monitor->waiting_ = true;
      monitor->notes_.push_back({"node " + std::to_string(node) +
                                     "'s console is served by another door on " + monitor->path_ +
                                     "; this door serves it once that one ends",
                                 false});
      break;
    case Bound::kFailed: monitor->Close(); return nullptr;
  }
  return monitor;
}

Monitor::Bound Monitor::Bind(std::string& error) {
  sockaddr_un address{};
  if (!SocketAddress(path_, address, error)) return Bound::kFailed;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("cannot make the console socket: ") + std::strerror(errno);
    return Bound::kFailed;
  }
  // The socket is made owner-only from the start: no moment in which
  // another user could connect.
  const mode_t old_mask = ::umask(0177);
  auto bind_socket = [&] {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  bool bound = bind_socket();
  if (!bound && errno == EADDRINUSE) {
    uid_t uid = 0;
    const Answerer who = WhoAnswers(address, uid);
    if (who == Answerer::kOurs) {
      ::umask(old_mask);
      ::close(fd);
      return Bound::kTaken;
    }
    // A socket left by a door that was killed, or one a stranger serves in
    // the door's place: replaced, but nothing that is not a socket.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && ::unlink(path_.c_str()) == 0) {
      bound = bind_socket();
      if (bound && who == Answerer::kStranger) {
        notes_.push_back({"removed a socket that " + UserText(uid) + " served on " + path_ +
                              " in this door's place",
                          true});
      }
    } else {
      errno = EADDRINUSE;
    }
  }
  const int bind_errno = errno;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 8) != 0) {
    error =
        "cannot serve the console on " + path_ + ": " + std::strerror(bound ? errno : bind_errno);
    ::close(fd);
    return Bound::kFailed;
  }
  // What was bound, so that the end removes this socket and no other.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
  }
  listen_fd_ = fd;
  g_socket_dev = socket_dev_;
  g_socket_ino = socket_ino_;
  CopyForSignal(path_, g_socket_path, sizeof g_socket_path);
  SetEmergencyCleanup(&EmergencyRemoveMonitorSocket);
  return Bound::kBound;
}

void Monitor::TryTakeOver(std::int64_t now_us) {
  if (!waiting_ || now_us < retry_us_) return;
  retry_us_ = now_us + kTakeOverRetryUs;
  std::string error;
  switch (Bind(error)) {
    case Bound::kBound:
      waiting_ = false;
      notes_.push_back({"the other door on node " + std::to_string(node_) +
                            " has ended: this door serves the node's console on " + path_ + " now",
                        false});
      break;
    case Bound::kTaken: break;
    case Bound::kFailed:
      waiting_ = false;
      notes_.push_back({"no console for quilbo-spy: " + error, true});
      break;
  }
}

std::vector<Monitor::Note> Monitor::TakeNotes() {
  std::vector<Note> notes;
  notes.swap(notes_);
  return notes;
}

Monitor::~Monitor() { Close(); }

void Monitor::Close() {
  waiting_ = false;
  if (listen_fd_ >= 0) {
    const std::uint8_t end = 'E';
    for (auto& peer : peers_) {
      if (peer->state == Peer::State::kWatching) Send(*peer, &end, 1);
      if (peer->fd >= 0) ::close(peer->fd);
    }
    peers_.clear();
    watchers_ = typists_ = 0;
    ::close(listen_fd_);
    listen_fd_ = -1;
    // Only the socket this door bound: another door may serve the node on
    // the same path now (this one's was removed, and that one made its own).
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ && st.st_ino == socket_ino_) {
      ::unlink(path_.c_str());
    }
  }
  if (!own_dir_.empty()) {
    ::rmdir(own_dir_.c_str());
    own_dir_.clear();
  }
  SetEmergencyCleanup(nullptr);
  g_socket_path[0] = '\0';
  g_own_dir[0] = '\0';
}

std::size_t Monitor::AddPollFds(pollfd* fds, std::size_t room, bool keys, std::int64_t now_us) {
  TryTakeOver(now_us);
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
  std::int64_t due = waiting_ ? retry_us_ : 0;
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
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    peer->connected_us = now_us;
    peer->refilled_us = now_us;
    ucred cred{};
    socklen_t length = sizeof cred;
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0;
    if (!known || (cred.uid != ::geteuid() && cred.uid != 0)) {
      Refuse(*peer, "refused: only the door's own user may watch this node");
      continue;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kPeerSendBuffer, sizeof kPeerSendBuffer);
    peers_.push_back(std::move(peer));
    // The spy asks as it connects: its request is usually here already, and
    // answered before any silent connection can be in its way.
    Read(*peers_.back(), now_us);
    std::size_t asking = 0;
    for (const auto& p : peers_) {
      if (p->fd >= 0 && p->state == Peer::State::kAsking) ++asking;
    }
    // Past the room for connections that have not spoken, the oldest of
    // them gives way.
    for (auto& p : peers_) {
      if (asking <= kMaxAsking) break;
      if (p->fd >= 0 && p->state == Peer::State::kAsking) {
        Drop(*p);
        --asking;
      }
    }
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
  const SpyRequest request = DecodeSpyRequest(message, size);
  if (peer.state == Peer::State::kAsking) {
    if (request.kind != SpyRequest::Kind::kList && request.kind != SpyRequest::Kind::kWatch) {
      return false;
    }
    NodeInfo info;
    if (info_) info = info_();
    info.node = node_;
    info.since_unix = since_unix_;
    info.watchers = static_cast<int>(watchers_);
    info.places = static_cast<int>(kMaxWatchers);
    const std::vector<std::uint8_t> hello = EncodeHello(info);
    if (request.kind == SpyRequest::Kind::kList) {
      Send(peer, hello.data(), hello.size());
      return false;  // answered: the connection ends
    }
    if (watchers_ >= kMaxWatchers) {
      Refuse(peer, "node " + std::to_string(node_) + " is busy: " + std::to_string(watchers_) +
                       " watch it already, as many as it takes");
      return false;
    }
    if (!Send(peer, hello.data(), hello.size())) return false;
    peer.state = Peer::State::kWatching;
    peer.keys = request.keys;
    ++watchers_;
    if (peer.keys) ++typists_;
    if (cells_ != nullptr) SendScreen(peer);
    return peer.fd >= 0;
  }
  if (request.kind != SpyRequest::Kind::kKey || !peer.keys) return false;
  peer.Refill(now_us);
  --peer.key_tokens;
  if (keys_.size() < kMaxQueuedKeys) keys_.push_back({request.character, request.scan});
  return true;
}

void Monitor::Refuse(Peer& peer, const std::string& text) {
  if (peer.fd < 0) return;
  const std::string message = "N" + text.substr(0, kRefusalTextMax);
  ::send(peer.fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // What the peer sent already is taken first: a socket closed with unread
  // messages resets the connection, and the refusal would be lost with it.
  std::uint8_t discard[64];
  while (::recv(peer.fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
  }
  Drop(peer);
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
