/*
 * Puts a door and its caller on real loopback sockets. Listener and ConnectLoopback give the two
 * ends of a plain connection, LoopbackDoor runs the door's units over a line to a port, and
 * CatInto sends a file through a socket with no door at all. Failures while setting up a
 * LoopbackDoor end the process, whereas the socket helpers report theirs through port 0 or -1.
 */
#include "testing/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/session.h"
#include "comm/front.h"
#include "door/units.h"
#include "host/lines.h"

namespace testing_support {

namespace {

host::Options LoopbackOptions(int port) {
  host::Options options;
  options.screen = "none";
  options.line = "tcp:127.0.0.1:" + std::to_string(port);
  return options;
}

// Called while the world is being constructed, so exiting here means the world is never handed a
// null line.
std::unique_ptr<host::Line> OpenOrExit(const host::Options& options) {
  std::string error;
  auto line = host::OpenLine(options, error);
  if (!line) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return line;
}

}  // namespace

// Members are built in the order the class declares them: the options, the world that uses them,
// then the machine on that world. The session flags are set after StartUnits, which gives the
// units their start values, and the driver is chosen before the port is opened.
LoopbackDoor::LoopbackDoor(int port, Driver driver)
    : options_(LoopbackOptions(port)),
      world_(options_, OpenOrExit(options_)),
      booted_(world_, options_.profile) {
  StartUnits();
  DoorSession.LocalMode = false;
  DoorSession.StatusUpdatesOn = false;
  if (driver == Driver::kFossil) {
    runtime::Text255 info;
    CommSelectFossil(info);
  } else {
    CommSelectInternal();
  }
  CommOpen(1);
  CommSetRate(115200);
  if (!CommOpenOk) std::exit(1);
}

void LoopbackDoor::Close() {
  // The destructor calls Close too, so the flag makes an explicit Close followed by destruction
  // shut things down once.
  if (closed_) return;
  closed_ = true;
  CommClose(1);
  world_.Shutdown();
}

Listener::Listener(int backlog) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system for any free one; getsockname
  // then tells which it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A listener that cannot bind or listen has port 0, which nothing connects to.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0)
    return;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
}

Listener::~Listener() { ::close(fd); }

// Blocks until a caller connects. The descriptor belongs to whoever called, and is -1 on failure.
int Listener::Accept() const { return ::accept(fd, nullptr, nullptr); }

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void CatInto(int fd, const char* path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, STDOUT_FILENO);
    ::execlp("cat", "cat", path, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fd);
  // The parent has closed its own copy of fd by now, so cat's exit can end the stream for the
  // reader. If fork failed, pid is -1 and there is no child to wait for.
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
}

}  // namespace testing_support
