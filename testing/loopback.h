// TCP on the loopback interface for tests and benchmarks that play a caller
// on a real socket.
#pragma once

#include "host/options.h"
#include "host/real_world.h"
#include "pc/machine.h"
#include "testing/booted_machine.h"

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

// The door with its caller on a TCP connection to port on loopback, as a
// benchmark runs it: the real World and the emulated PC, the door's units
// started, a remote session without status updates, and port 1 open at
// 115200 bit/s through the door's own UART driver or the resident FOSSIL
// driver. A line or a port that does not open ends the program (status 1,
// saying why on standard error).
class LoopbackDoor {
 public:
  enum class Driver { kUart, kFossil };
  LoopbackDoor(int port, Driver driver);
  // Closes the port and shuts the World down (the line closes); once.
  void Close();
  ~LoopbackDoor() { Close(); }
  pc::Machine& machine() { return booted_.machine; }
  LoopbackDoor(const LoopbackDoor&) = delete;
  LoopbackDoor& operator=(const LoopbackDoor&) = delete;

 private:
  host::Options options_;
  host::RealWorld world_;
  BootedMachine booted_;
  bool closed_ = false;
};

}  // namespace testing_support
