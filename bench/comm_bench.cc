// Throughput, echo latency and idle CPU of the door's own UART driver on a
// real caller line (TCP on loopback), each beside a plain program doing the
// same in the same run:
//   (a) 1 MiB sent with CommSendByte, one byte at a time, against cat of the
//       same file into the same kind of socket;
//   (b) a caller's keystroke to its echo through GetKey and SendChar, as
//       chat echoes it, with the sysop's screen live (the door runs on a
//       pseudo-terminal that plays the sysop's terminal and shows the
//       echo there too), against a plain C echo server (echo_server, built
//       next to this benchmark) on the same kind of socket; and for each,
//       how often a key made it sleep and the CPU a key cost. Beside them
//       the same server waiting in ppoll on four descriptors before each
//       read, as the door waits on its caller, the sysop's terminal, its
//       wake pipe and its console (echo_poll_server): what watching more
//       than one source costs any program; and the floor: a server waiting
//       in epoll on four descriptors that also writes every echo to a
//       pseudo-terminal (echo_epoll_server), as the door shows it to the
//       sysop;
//   (c) the CPU the door takes while it waits 10 s for a key on an idle line.
// A plain program: run it by hand, it is not part of the tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/session.h"
#include "comm/front.h"
#include "door/input.h"
#include "door/output.h"
#include "door/units.h"
#include "host/lines.h"
#include "host/real_world.h"
#include "pc/machine.h"
#include "testing/booted_machine.h"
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
  explicit Door(int port, const char* screen = "none") {
    options.screen = screen;
    options.line = "tcp:127.0.0.1:" + std::to_string(port);
    std::string error;
    auto line = host::OpenLine(options, error);
    if (!line) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    world = std::make_unique<host::RealWorld>(options, std::move(line));
    booted = std::make_unique<testing_support::BootedMachine>(*world, options.profile);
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
  std::unique_ptr<testing_support::BootedMachine> booted;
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
  // Per key: the times the echoing process went to sleep (voluntary
  // context switches: a wake-up each) and the CPU it took.
  double sleeps = -1;
  double cpu_us = -1;
};

// The caller and the echoing process each run on a processor of their own,
// the same two for the door and for the plain server: where the scheduler
// happens to place the two sides (one processor or two, which two) moves a
// keystroke's round trip by more than the echoing side's work does.
struct EchoCpus {
  int caller = -1;
  int echo = -1;
};

EchoCpus ChooseEchoCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  EchoCpus cpus;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.echo < 0; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (cpus.caller < 0) {
      cpus.caller = cpu;
    } else {
      cpus.echo = cpu;
    }
  }
  return cpus;
}

const EchoCpus kEchoCpus = ChooseEchoCpus();

// Pins the calling thread to cpu (all of them when cpu is -1 or the
// machine has one processor).
void PinThread(int cpu) {
  if (cpu < 0 || kEchoCpus.echo < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// What r2 has that r1 had not, per key.
void PerKey(const rusage& r1, const rusage& r2, Latencies& l) {
  auto us = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
  };
  l.sleeps = static_cast<double>(r2.ru_nvcsw - r1.ru_nvcsw) / kEchoRounds;
  l.cpu_us = (us(r2.ru_utime) - us(r1.ru_utime) + us(r2.ru_stime) - us(r1.ru_stime)) / kEchoRounds;
}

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

// The door's half of (b), run in a child on a pseudo-terminal (the sysop's
// terminal): writes the median and p99 to result_fd.
void DoorEcho(int result_fd) {
  Listener server;
  Latencies cost{};
  std::vector<double> us;
  std::thread caller([&] {
    PinThread(kEchoCpus.caller);
    const int fd = ::accept(server.fd, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    us = TypeAndTime(fd);
    ::close(fd);
  });
  {
    PinThread(kEchoCpus.echo);
    Door door(server.port, "tty");
    if (!door.world->HasScreen()) std::fprintf(stderr, "no sysop screen for the echo\n");
    CommSendByte('>');
    rusage before{}, after{};
    ::getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < kEchoRounds; ++i) SendChar(GetKey());
    ::getrusage(RUSAGE_THREAD, &after);
    door.booted->machine.Delay(1);
    caller.join();
    PerKey(before, after, cost);
  }
  Latencies l = Percentiles(us);
  const std::string text = std::to_string(l.median_us) + " " + std::to_string(l.p99_us) + " " +
                           std::to_string(cost.sleeps) + " " + std::to_string(cost.cpu_us) + "\n";
  (void)!::write(result_fd, text.data(), text.size());
}

Latencies DoorEchoOnTerminal() {
  int result[2];
  if (::pipe(result) != 0) std::exit(1);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::close(result[0]);
    ::setenv("TERM", "xterm", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    DoorEcho(result[1]);
    ::_exit(0);
  }
  ::close(result[1]);
  // The sysop's terminal takes what the door draws.
  char buffer[65536];
  std::string answer;
  for (;;) {
    pollfd p[2] = {{master, POLLIN, 0}, {result[0], POLLIN, 0}};
    if (::poll(p, 2, 30'000) <= 0) break;
    if (p[0].revents & POLLIN) {
      if (::read(master, buffer, sizeof buffer) <= 0) p[0].fd = -1;
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(result[0], buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    if ((p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLIN)) break;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  ::close(result[0]);
  Latencies l{-1, -1};
  if (std::sscanf(answer.c_str(), "%lf %lf %lf %lf", &l.median_us, &l.p99_us, &l.sleeps,
                  &l.cpu_us) != 4) {
    std::fprintf(stderr, "the door's echo gave no figures\n");
  }
  return l;
}

// A plain C echo server (program, built next to this benchmark) with the
// accepted connection as its standard input and output.
Latencies PlainEcho(const char* program) {
  const std::string echo_server =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
  Listener server;
  const int fd = Connect(server.port);
  const int conn = ::accept(server.fd, nullptr, nullptr);
  const int one = 1;
  ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  cpu_set_t own;
  CPU_ZERO(&own);
  ::sched_getaffinity(0, sizeof own, &own);
  PinThread(kEchoCpus.caller);
  const pid_t pid = ::fork();
  if (pid == 0) {
    PinThread(kEchoCpus.echo);
    ::dup2(conn, 0);
    ::dup2(conn, 1);
    // Only the connection: the caller's end here would keep it open.
    ::close(fd);
    ::close(conn);
    ::execl(echo_server.c_str(), echo_server.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(conn);
  Latencies l{-1, -1};
  if (::write(fd, ">", 1) == 1) {  // the echo of it starts the rounds
    const std::vector<double> us = TypeAndTime(fd);
    if (us.size() == kEchoRounds) l = Percentiles(us);
  }
  ::close(fd);
  ::sched_setaffinity(0, sizeof own, &own);
  int status = 0;
  // The server's whole life is its rounds, but for its start.
  rusage used{};
  ::wait4(pid, &status, 0, &used);
  PerKey(rusage{}, used, l);
  return l;
}

void EchoLatency() {
  // In turns, so that the machine's noise falls on all alike; the median
  // of each figure over the turns.
  constexpr int kTurns = 9;
  std::vector<double> door_p50, door_p99, plain_p50, plain_p99, poll_p50, poll_p99;
  std::vector<double> epoll_p50, epoll_p99;
  std::vector<double> door_sleeps, door_cpu, plain_sleeps, plain_cpu;
  for (int i = 0; i < kTurns; ++i) {
    const Latencies d = DoorEchoOnTerminal();
    const Latencies p = PlainEcho("echo_server");
    const Latencies w = PlainEcho("echo_poll_server");
    const Latencies e = PlainEcho("echo_epoll_server");
    epoll_p50.push_back(e.median_us);
    epoll_p99.push_back(e.p99_us);
    door_p50.push_back(d.median_us);
    door_p99.push_back(d.p99_us);
    plain_p50.push_back(p.median_us);
    plain_p99.push_back(p.p99_us);
    poll_p50.push_back(w.median_us);
    poll_p99.push_back(w.p99_us);
    door_sleeps.push_back(d.sleeps);
    door_cpu.push_back(d.cpu_us);
    plain_sleeps.push_back(p.sleeps);
    plain_cpu.push_back(p.cpu_us);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double d50 = median(door_p50), d99 = median(door_p99);
  const double p50 = median(plain_p50), p99 = median(plain_p99);
  const double w50 = median(poll_p50), w99 = median(poll_p99);
  const double e50 = median(epoll_p50), e99 = median(epoll_p99);
  std::printf(
      "(b) keystroke to echo, sysop's screen live (median of %d turns of %d keys): door p50 "
      "%.1f us, p99 %.1f us; plain C echo server p50 %.1f us, p99 %.1f us; ratio p50 %.2f "
      "(goal <= 1.1), p99 %.2f (goal <= 1.3)\n",
      kTurns, kEchoRounds, d50, d99, p50, p99, d50 / p50, d99 / p99);
  std::printf(
      "    per key: door %.2f sleeps, %.1f us CPU; plain C echo server %.2f sleeps, %.1f us CPU\n",
      median(door_sleeps), median(door_cpu), median(plain_sleeps), median(plain_cpu));
  std::printf(
      "    the plain server waiting in ppoll on four descriptors, as the door must: p50 %.1f us, "
      "p99 %.1f us; ratio to the plain server p50 %.2f, p99 %.2f\n",
      w50, w99, w50 / p50, w99 / p99);
  std::printf(
      "    the floor, a server waiting in epoll on four descriptors and writing every echo to a "
      "pseudo-terminal too: p50 %.1f us, p99 %.1f us; ratio to the plain server p50 %.2f, p99 "
      "%.2f; the door to it p50 %.2f, p99 %.2f\n",
      e50, e99, e50 / p50, e99 / p99, d50 / e50, d99 / e99);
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
    PinThread(kEchoCpus.caller);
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
