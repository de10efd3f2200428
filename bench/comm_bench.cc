// Throughput, echo latency and idle CPU of the door's own UART driver on a
// real caller line (TCP on loopback), each beside a plain program doing the
// same in the same run:
//   (a) 1 MiB sent with CommSendByte, one byte at a time, against cat of the
//       same file into the same kind of socket;
//   (b) a caller's keystroke to its echo through GetKey and CommSendByte,
//       against a plain echo loop on a socket;
//   (c) the CPU the door takes while it waits 10 s for a key on an idle line.
// A plain program: run it by hand, it is not part of the tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/session.h"
#include "comm/front.h"
#include "door/input.h"
#include "door/units.h"
#include "host/lines.h"
#include "host/real_world.h"
#include "pc/machine.h"
#include "testing/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPayloadBytes = 1 << 20;
constexpr int kEchoRounds = 2000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using testing_support::Listener;

int Connect(int port) {
  const int fd = testing_support::ConnectLoopback(port);
  if (fd < 0) std::exit(1);
  return fd;
}

// Accepts one connection and reads until count bytes came; answers when the
// last one arrived.
Clock::time_point ReadAll(int listen_fd, std::size_t count) {
  const int fd = ::accept(listen_fd, nullptr, nullptr);
  std::vector<char> buf(65536);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  const auto end = Clock::now();
  ::close(fd);
  if (got != count) std::fprintf(stderr, "reader got %zu of %zu bytes\n", got, count);
  return end;
}

// A door's machine on a real World whose line is a TCP connection to port.
struct Door {
  explicit Door(int port) {
    options.screen = "none";
    options.line = "tcp:127.0.0.1:" + std::to_string(port);
    std::string error;
    auto line = host::OpenLine(options, error);
    if (!line) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    world = std::make_unique<host::RealWorld>(options, std::move(line));
    machine = std::make_unique<pc::Machine>(*world, options.profile);
    current = std::make_unique<pc::CurrentMachine>(*machine);
    StartUnits();
    DoorSession.LocalMode = false;
    DoorSession.StatusUpdatesOn = false;
    CommSelectInternal();
    CommOpen(1);
    CommSetRate(115200);
    if (!CommOpenOk) std::exit(1);
  }
  ~Door() {
    CommClose(1);
    world->Shutdown();
  }
  host::Options options;
  std::unique_ptr<host::RealWorld> world;
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<pc::CurrentMachine> current;
};

void Throughput() {
  std::string payload(kPayloadBytes, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31 % 251);
  const std::string path = "/tmp/quilbo_comm_bench." + std::to_string(::getpid());
  std::ofstream(path, std::ios::binary) << payload;

  double door_s = 0;
  {
    Listener server;
    Clock::time_point end;
    std::thread reader([&] { end = ReadAll(server.fd, payload.size()); });
    Door door(server.port);
    const auto start = Clock::now();
    for (char c : payload) CommSendByte(static_cast<std::uint8_t>(c));
    CommDrainOutput();
    door.world->Shutdown();
    reader.join();
    door_s = Seconds(end - start);
  }
  double cat_s = 0;
  {
    Listener server;
    Clock::time_point end;
    std::thread reader([&] { end = ReadAll(server.fd, payload.size()); });
    const int sock = Connect(server.port);
    const auto start = Clock::now();
    testing_support::CatInto(sock, path.c_str());
    reader.join();
    cat_s = Seconds(end - start);
  }
  ::unlink(path.c_str());
  const double mb = static_cast<double>(kPayloadBytes) / 1e6;
  std::printf("(a) 1 MiB through CommSendByte: %.2f MB/s; cat: %.2f MB/s; ratio %.3f\n",
              mb / door_s, mb / cat_s, cat_s / door_s);
}

struct Latencies {
  double median_us;
  double p99_us;
};

Latencies Percentiles(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// The caller: waits for the door's first byte (setting the line clears
// what came before it), then one byte and its echo, kEchoRounds times.
std::vector<double> TypeAndTime(int fd) {
  std::vector<double> us;
  char ready = 0;
  if (::read(fd, &ready, 1) != 1) return us;
  for (int i = 0; i < kEchoRounds; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    const auto t0 = Clock::now();
    if (::write(fd, &c, 1) != 1) break;
    char back = 0;
    if (::read(fd, &back, 1) != 1) break;
    us.push_back(Seconds(Clock::now() - t0) * 1e6);
  }
  return us;
}

void EchoLatency() {
  Latencies door_l{};
  {
    Listener server;
    std::vector<double> us;
    std::thread caller([&] {
      const int fd = ::accept(server.fd, nullptr, nullptr);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      us = TypeAndTime(fd);
      ::close(fd);
    });
    Door door(server.port);
    CommSendByte('>');
    for (int i = 0; i < kEchoRounds; ++i) CommSendByte(static_cast<std::uint8_t>(GetKey()));
    door.machine->Delay(1);
    caller.join();
    door_l = Percentiles(us);
  }
  Latencies plain_l{};
  {
    Listener server;
    std::thread echo([&] {
      const int fd = ::accept(server.fd, nullptr, nullptr);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char c = 0;
      while (::read(fd, &c, 1) == 1) {
        if (::write(fd, &c, 1) != 1) break;
      }
      ::close(fd);
    });
    const int fd = Connect(server.port);
    if (::write(fd, ">", 1) != 1) return;  // the echo of it starts the rounds
    plain_l = Percentiles(TypeAndTime(fd));
    ::close(fd);
    echo.join();
  }
  std::printf(
      "(b) keystroke to echo: door median %.1f us, p99 %.1f us; plain echo median %.1f us, "
      "p99 %.1f us\n",
      door_l.median_us, door_l.p99_us, plain_l.median_us, plain_l.p99_us);
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void IdleCpu() {
  Listener server;
  std::thread caller([&] {
    const int fd = ::accept(server.fd, nullptr, nullptr);
    // Silent for ten seconds, then one key to end the wait.
    ::poll(nullptr, 0, 10'000);
    const char c = 'x';
    if (::write(fd, &c, 1) != 1) std::fprintf(stderr, "caller could not type\n");
    char buf[16];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  });
  Door door(server.port);
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  GetKey();
  const double wall = Seconds(Clock::now() - start);
  const double cpu = CpuSeconds() - cpu0;
  CommClose(1);
  door.world->Shutdown();
  caller.join();
  std::printf("(c) waiting %.1f s for a key on an idle line: %.2f%% of one CPU\n", wall,
              100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "a") Throughput();
  if (only.empty() || only == "b") EchoLatency();
  if (only.empty() || only == "c") IdleCpu();
  return 0;
}
