// TCP on the loopback interface for tests and benchmarks that play a caller
// on a real socket.
#pragma once

namespace testing_support {

// A socket listening on a free loopback port, closed when it goes.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int backlog = 4);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int Accept() const;
};

// A connection to the loopback port with Nagle's delay off, or -1.
int ConnectLoopback(int port);

// Runs cat of the file with its standard output on fd, which is closed
// here, and waits for it to end: the plain program a benchmark sets the
// door beside.
void CatInto(int fd, const char* path);

}  // namespace testing_support
