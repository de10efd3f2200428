/*
 * Turns the line option into an open Line for the door. OpenLine picks the kind by the word or
 * prefix in front: it checks descriptors that are already open, dials out, waits for one caller,
 * or opens a serial device. Dialling and waiting share the address lookup and socket tuning, and
 * both end in an FdLine that owns its socket. Telnet, when asked for, is wrapped around the
 * finished line as the last step. Failure comes back as a null line with a message in error.
 * Dialling and waiting block, since there is no caller to serve yet.
 */
#include "host/lines.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <charconv>
#include <cstring>
#include <string_view>

#include "host/line_fd.h"
#include "host/line_tty.h"
#include "host/signals.h"
#include "host/telnet.h"

namespace host {

namespace {

// The limit holds for each address tried, so a name with two silent addresses can take 30 seconds.
constexpr int kConnectTimeoutMs = 15'000;

// A null line passes through unwrapped, so a failed open stays null for the caller to test.
std::unique_ptr<Line> WithTelnet(std::unique_ptr<Line> line, bool telnet) {
  if (!telnet || line == nullptr) return line;
  return std::make_unique<TelnetLine>(std::move(line));
}

// The caller owns the returned list and must give it to freeaddrinfo; on failure it is null and
// error is set. AF_UNSPEC lets both IPv4 and IPv6 addresses into the list.
addrinfo* Resolve(const std::string& host, int port, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* result = nullptr;
  const std::string service = std::to_string(port);
  const int rc =
      ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &result);
  // getaddrinfo returns its own codes, so the text comes from gai_strerror and not from errno.
  if (rc != 0) {
    error = (host.empty() ? std::string("localhost") : host) + ": " + ::gai_strerror(rc);
    return nullptr;
  }
  return result;
}

void TuneSocket(int fd) {
  // Keystrokes and echoes are small: send them at once.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

// Tries one address and returns a connected descriptor, or -1 with error set and nothing left
// open. The socket is non-blocking so that poll, not the kernel's own longer limit, bounds the
// wait.
int ConnectOne(const addrinfo* a, std::string& error) {
  const int fd =
      ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is read after the
  // poll.
  if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  const int ready = ::poll(&p, 1, kConnectTimeoutMs);
  int so_error = 0;
  socklen_t len = sizeof so_error;
  // A socket turns writable when the connect fails as well as when it succeeds, so only a zero
  // SO_ERROR proves the connection.
  if (ready <= 0) {
    error = ready == 0 ? "connection timed out" : std::strerror(errno);
  } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 || so_error != 0) {
    error = std::strerror(so_error != 0 ? so_error : errno);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

std::unique_ptr<Line> OpenTcp(std::string_view what, bool telnet, std::string& error) {
  std::string host;
  int port = 0;
  if (!ParseHostPort(what, host, port)) {
    error = "--line=tcp:" + std::string(what) + ": expected tcp:HOST:PORT";
    return nullptr;
  }
  std::string why;
  addrinfo* list = Resolve(host, port, false, why);
  int fd = -1;
  // The first address that connects ends the loop. After a failed lookup the list is null, the
  // loop does not run, and why still holds the resolver's text; otherwise it holds the last
  // address's failure.
  for (const addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) fd = ConnectOne(a, why);
  if (list != nullptr) ::freeaddrinfo(list);
  if (fd < 0) {
    error = "--line=tcp:" + std::string(what) + ": " + why;
    return nullptr;
  }
  TuneSocket(fd);
  return WithTelnet(std::make_unique<FdLine>(fd, fd, true), telnet);
}

std::unique_ptr<Line> OpenListen(std::string_view what, bool telnet, std::string& error) {
  std::string host;
  int port = 0;
  if (!ParseListenAddress(what, host, port)) {
    error = "--line=listen:" + std::string(what) + ": expected listen:[HOST:]PORT";
    return nullptr;
  }
  // Without a host only this machine may call in.
  if (host.empty()) host = "127.0.0.1";
  std::string why;
  addrinfo* list = Resolve(host, port, true, why);
  int server = -1;
  // Listens on the first address that can be bound. A failed one leaves server at -1, which keeps
  // the loop going.
  for (const addrinfo* a = list; a != nullptr && server < 0; a = a->ai_next) {
    server = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (server < 0) {
      why = std::strerror(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(server, a->ai_addr, a->ai_addrlen) != 0 || ::listen(server, 1) != 0) {
      why = std::strerror(errno);
      ::close(server);
      server = -1;
    }
  }
  if (list != nullptr) ::freeaddrinfo(list);
  if (server < 0) {
    error = "--line=listen:" + std::string(what) + ": " + why;
    return nullptr;
  }
  // Said on standard error: a sysop who starts the door by hand wants to
  // know where to call, and a BBS's log shows it.
  sockaddr_storage bound{};
  // The address is read back from the socket, so a port of 0 would show the number the system
  // chose. If that fails, a question mark and the requested port are printed.
  socklen_t bound_size = sizeof bound;
  char address[INET6_ADDRSTRLEN] = "?";
  int bound_port = port;
  if (::getsockname(server, reinterpret_cast<sockaddr*>(&bound), &bound_size) == 0) {
    if (bound.ss_family == AF_INET6) {
      const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&bound);
      ::inet_ntop(AF_INET6, &a6->sin6_addr, address, sizeof address);
      bound_port = ntohs(a6->sin6_port);
    } else {
      const auto* a4 = reinterpret_cast<const sockaddr_in*>(&bound);
      ::inet_ntop(AF_INET, &a4->sin_addr, address, sizeof address);
      bound_port = ntohs(a4->sin_port);
    }
  }
  // IPv6 addresses get brackets to set their colons apart from the port's, as in [::1]:2323.
  const bool six = bound.ss_family == AF_INET6;
  std::fprintf(stderr, "quilbo: waiting for a caller on %s%s%s:%d\n", six ? "[" : "", address,
               six ? "]" : "", bound_port);
  // One caller; a terminating signal ends the wait.
  int fd = -1;
  while (fd < 0) {
    // Rebuilt on every pass, so after an interrupted poll both revents are still zero and nothing
    // is accepted by mistake.
    pollfd p[2] = {{server, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    // Tested before the accept, so a stop request wins over a caller who arrives at the same
    // moment.
    if (TerminateRequested() || HangupSeen()) break;
    // Left undrained, the wake descriptor would stay readable and make every later poll return at
    // once.
    if (p[1].revents != 0) DrainSignalWake();
    if (p[0].revents & POLLIN) {
      fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
      // A caller who gave up before the accept is no reason to stop waiting.
      if (fd < 0 && errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) break;
    }
  }
  // Saved first because close may change errno.
  const int accept_errno = errno;
  ::close(server);
  if (fd < 0) {
    error = "--line=listen:" + std::string(what) + ": " +
            (TerminateRequested() || HangupSeen() ? "stopped while waiting for a caller"
                                                  : std::strerror(accept_errno));
    return nullptr;
  }
  TuneSocket(fd);
  return WithTelnet(std::make_unique<FdLine>(fd, fd, true), telnet);
}

}  // namespace

std::unique_ptr<Line> OpenLine(const Options& options, std::string& error) {
  std::string_view what = options.line;
  // With no line given, a terminal on standard input means no caller is attached; anything else
  // there is tried as the caller's line.
  if (what.empty()) what = ::isatty(STDIN_FILENO) ? "none" : "stdio";
  // Only for use once the prefix has matched: "tcp:host:23" gives "host:23".
  const auto after = [&what](std::string_view prefix) { return what.substr(prefix.size()); };

  if (what == "none") return std::make_unique<NoneLine>();
  if (what == "stdio") {
    // Both are checked before FdLine is built, because its constructor already changes descriptor
    // flags and terminal modes.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
      if (const std::string why = UnfitForCaller(fd); !why.empty()) {
        error = "--line=stdio: standard " + std::string(fd == STDIN_FILENO ? "input" : "output") +
                " " + why;
        return nullptr;
      }
    }
    return WithTelnet(std::make_unique<FdLine>(STDIN_FILENO, STDOUT_FILENO, false), options.telnet);
  }
  if (what.starts_with("fd:")) {
    int fd = -1;
    if (!ParseDescriptor(after("fd:"), fd) || ::fcntl(fd, F_GETFD) < 0) {
      error = "--line=" + std::string(what) + ": not an open descriptor";
      return nullptr;
    }
    if (const std::string why = UnfitForCaller(fd); !why.empty()) {
      error = "--line=" + std::string(what) + ": descriptor " + std::to_string(fd) + " " + why;
      return nullptr;
    }
    // Descriptors 0 to 2 are left open at Close; from 3 up the line owns and closes them.
    return WithTelnet(std::make_unique<FdLine>(fd, fd, fd > STDERR_FILENO), options.telnet);
  }
  if (what.starts_with("tcp:")) return OpenTcp(after("tcp:"), options.telnet, error);
  if (what.starts_with("listen:")) return OpenListen(after("listen:"), options.telnet, error);
  if (what.starts_with("tty:")) {
    const std::string device(after("tty:"));
    if (device.empty()) {
      error = "--line=tty: expected tty:DEVICE";
      return nullptr;
    }
    std::unique_ptr<Line> line = TtyLine::Open(device, error);
    if (line == nullptr) {
      // The message from Open already begins with "tty:" and the device, so only the option name
      // is put in front.
      error = "--line=" + error;
      return nullptr;
    }
    return WithTelnet(std::move(line), options.telnet);
  }
  error = "--line=" + std::string(what) +
          ": unknown line (stdio, fd:N, tcp:HOST:PORT, listen:[HOST:]PORT, tty:DEVICE, none)";
  return nullptr;
}

// An empty result means fit; otherwise the text finishes a sentence the caller has begun. The
// isatty test turns away character devices such as /dev/null.
std::string UnfitForCaller(int fd) {
  struct stat st {};
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0) {
    return "is not an open descriptor";
  }
  if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd))) {
    return {};
  }
  return "is not a socket, pipe or terminal";
}

std::unique_ptr<Line> LineFromDescriptor(int fd, bool telnet) {
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return nullptr;
  return WithTelnet(std::make_unique<FdLine>(fd, fd, fd > STDERR_FILENO), telnet);
}

}  // namespace host
