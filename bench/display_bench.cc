// Throughput of a display file shown to a caller on a real line (TCP on
// loopback): 1 MiB of ANSI text played with ShowDisplayFile through the
// door's own UART driver, then through the resident FOSSIL driver, and the
// local ANSI emulator, beside cat sending the same file into the same kind
// of socket in the same run (the limit), and beside the display loop alone
// in plain C against a machine that does nothing (bench/limits/display_loop:
// the floor of the per-byte calls themselves). The caller checks
// that every byte of the file arrived, in order. Both drivers play it once
// more with a trace (what --trace writes: every byte and every INT 14h call
// and port access, into a file within its limit) for what tracing costs;
// without one the machine only tests for an observer that is not set.
// A plain program: run it by hand from a Release build, it is not part of
// the tests. An argument N repeats the measurement N times (default 5) and
// reports the medians; a second argument, uart or fossil, plays the file
// through that driver only (for a profile of one driver's path), and a
// third, trace, does so with a trace; kit plays it through the kit alone,
// against a FOSSIL driver that does nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/session.h"
#include "comm/front.h"
#include "door/output.h"
#include "door/units.h"
#include "host/lines.h"
#include "host/real_world.h"
#include "host/trace.h"
#include "pc/machine.h"
#include "testing/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileBytes = 1 << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the calling thread: the door's own share, whatever else the
// machine is doing.
double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

using testing_support::Listener;

int Connect(int port) {
  const int fd = testing_support::ConnectLoopback(port);
  if (fd < 0) std::exit(1);
  return fd;
}

// An ANSI screen as a sysop draws one: lines of text in changing colours,
// with CR LF line ends, repeated to the size asked for.
std::string AnsiScreen(std::size_t size) {
  static const char* const kColours[] = {"\x1B[0;36m", "\x1B[1;33m", "\x1B[0;32;44m",
                                         "\x1B[1;35m", "\x1B[0m",    "\x1B[1;37;41m"};
  std::string out;
  out.reserve(size + 128);
  unsigned n = 0;
  while (out.size() < size) {
    std::string line;
    while (line.size() < 70) {
      line += kColours[n % 6];
      for (unsigned i = 0; i < 11; ++i) line += static_cast<char>('A' + (n * 7 + i) % 58);
      ++n;
    }
    out += line + "\r\n";
  }
  out.resize(size);
  return out;
}

// Accepts one connection and reads until the far end closes; answers when
// the first `expected.size()` bytes had all arrived, and whether they were
// the expected ones.
struct Received {
  Clock::time_point end;
  bool complete = false;
  bool same = false;
};

Received ReadAll(int listen_fd, const std::string& expected) {
  const int fd = ::accept(listen_fd, nullptr, nullptr);
  std::vector<char> buf(65536);
  std::string got;
  got.reserve(expected.size() + 4096);
  Received r;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    got.append(buf.data(), static_cast<std::size_t>(n));
    if (!r.complete && got.size() >= expected.size()) {
      r.end = Clock::now();
      r.complete = true;
    }
  }
  ::close(fd);
  r.same = r.complete && std::memcmp(got.data(), expected.data(), expected.size()) == 0;
  if (!r.complete)
    std::fprintf(stderr, "caller got %zu of %zu bytes\n", got.size(), expected.size());
  if (r.complete && !r.same) std::fprintf(stderr, "caller got other bytes than the file's\n");
  return r;
}

struct DoorRun {
  double seconds;
  double cpu_seconds;
};

// trace_path: where the door writes a trace while it plays the file, or
// empty for none.
DoorRun RunDoor(const std::string& path, const std::string& file, bool fossil,
                const std::string& trace_path = {}) {
  Listener server;
  Received r;
  std::thread reader([&] { r = ReadAll(server.fd, file); });
  using testing_support::LoopbackDoor;
  LoopbackDoor door(server.port,
                    fossil ? LoopbackDoor::Driver::kFossil : LoopbackDoor::Driver::kUart);
  std::unique_ptr<host::Trace> trace;
  if (!trace_path.empty()) {
    std::string why;
    trace = host::Trace::Open(trace_path, why);
    if (trace == nullptr) {
      std::fprintf(stderr, "cannot write the trace %s: %s\n", trace_path.c_str(), why.c_str());
      std::exit(1);
    }
    door.machine().SetObserver(trace.get());
  }
  const auto start = Clock::now();
  const double cpu0 = ThreadCpuSeconds();
  ShowDisplayFile(path);
  CommDrainOutput();
  if (trace != nullptr) trace->Close("end");
  const double cpu = ThreadCpuSeconds() - cpu0;
  door.machine().SetObserver(nullptr);
  door.Close();
  reader.join();
  if (!r.same) std::exit(1);
  return {Seconds(r.end - start), cpu};
}

double CatSeconds(const std::string& path, const std::string& file) {
  Listener server;
  Received r;
  std::thread reader([&] { r = ReadAll(server.fd, file); });
  const int sock = Connect(server.port);
  const auto start = Clock::now();
  testing_support::CatInto(sock, path.c_str());
  reader.join();
  if (!r.same) std::exit(1);
  return Seconds(r.end - start);
}

// A resident FOSSIL driver that does nothing: no byte waits, carrier is up,
// every byte is taken and goes nowhere.
void NothingFossil(pc::Registers& r) { r.ax = 0x6088; }

// The door's own display loop (ShowDisplayFile, the key look, the local
// screen, the kit's FOSSIL calls through INT 14h) with that driver in the
// vector: what the kit's per-byte calls cost with no driver and no line
// behind them. Answers the CPU time in nanoseconds a byte.
double KitAloneNs(const std::string& path) {
  Listener server;
  // Nothing reaches the caller: its side only waits for the end.
  std::thread reader([&] {
    const int fd = ::accept(server.fd, nullptr, nullptr);
    char b[4096];
    while (::read(fd, b, sizeof b) > 0) {
    }
    ::close(fd);
  });
  using testing_support::LoopbackDoor;
  LoopbackDoor door(server.port, LoopbackDoor::Driver::kFossil);
  const pc::InterruptVector driver = door.machine().GetVector(0x14);
  door.machine().SetVector(0x14, &NothingFossil);
  const double cpu0 = ThreadCpuSeconds();
  ShowDisplayFile(path);
  const double cpu = ThreadCpuSeconds() - cpu0;
  door.machine().SetVector(0x14, driver);
  door.Close();
  reader.join();
  return cpu * 1e9 / static_cast<double>(kFileBytes);
}

// The same file through bench/limits/display_loop: the per-byte work of a
// display loop in plain C against a machine that does nothing (a key look,
// the caller-byte look and the send through the driver's vector or ports,
// the local screen), into the same kind of socket. Answers its CPU time in
// nanoseconds a byte.
double LimitNs(const std::string& path, const std::string& file, bool fossil) {
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "display_loop").string();
  Listener server;
  Received r;
  std::thread reader([&] { r = ReadAll(server.fd, file); });
  const int sock = Connect(server.port);
  int result[2];
  if (::pipe(result) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(sock, 1);
    ::dup2(result[1], 2);
    ::execl(program.c_str(), program.c_str(), fossil ? "fossil" : "uart", path.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(sock);
  ::close(result[1]);
  char text[64] = {};
  const ssize_t n = ::read(result[0], text, sizeof text - 1);
  ::close(result[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  reader.join();
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !r.same) {
    std::fprintf(stderr, "%s did not play the file\n", program.c_str());
    std::exit(1);
  }
  return std::atof(text);
}

}  // namespace

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  if (only == "kit") {
    // The kit's calls alone, for a count of their instructions.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quilbo_display_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "SCREEN.ANS").string();
    std::ofstream(path, std::ios::binary) << AnsiScreen(kFileBytes);
    std::printf(
        "1 MiB display file, the kit alone against a FOSSIL driver that does nothing: "
        "%.1f ns a byte\n",
        KitAloneNs(path));
    std::filesystem::remove_all(dir);
    return 0;
  }
  if (only == "uart" || only == "fossil") {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quilbo_display_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "SCREEN.ANS").string();
    const std::string file = AnsiScreen(kFileBytes);
    std::ofstream(path, std::ios::binary) << file;
    const bool traced = argc > 3 && std::string(argv[3]) == "trace";
    const DoorRun run =
        RunDoor(path, file, only == "fossil", traced ? (dir / "node1.trace").string() : "");
    std::printf("1 MiB display file through ShowDisplayFile, %s only%s: %.2f MB/s\n", only.c_str(),
                traced ? ", with a trace" : "",
                static_cast<double>(kFileBytes) / 1e6 / run.seconds);
    std::filesystem::remove_all(dir);
    return 0;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("quilbo_display_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "SCREEN.ANS").string();
  const std::string file = AnsiScreen(kFileBytes);
  std::ofstream(path, std::ios::binary) << file;
  const double mb = static_cast<double>(kFileBytes) / 1e6;
  const std::string trace_path = (dir / "node1.trace").string();
  std::vector<double> uart_mbs, uart_ns, fossil_mbs, fossil_ns, cat_mbs;
  std::vector<double> limit_uart_ns, limit_fossil_ns, kit_alone_ns;
  std::vector<double> traced_uart_mbs, traced_uart_ns, traced_fossil_mbs, traced_fossil_ns;
  for (int i = 0; i < rounds; ++i) {
    const DoorRun uart = RunDoor(path, file, false);
    const DoorRun fossil = RunDoor(path, file, true);
    const DoorRun traced_uart = RunDoor(path, file, false, trace_path);
    const DoorRun traced_fossil = RunDoor(path, file, true, trace_path);
    traced_uart_mbs.push_back(mb / traced_uart.seconds);
    traced_uart_ns.push_back(traced_uart.cpu_seconds * 1e9 / static_cast<double>(kFileBytes));
    traced_fossil_mbs.push_back(mb / traced_fossil.seconds);
    traced_fossil_ns.push_back(traced_fossil.cpu_seconds * 1e9 / static_cast<double>(kFileBytes));
    const double cat_s = CatSeconds(path, file);
    limit_uart_ns.push_back(LimitNs(path, file, false));
    limit_fossil_ns.push_back(LimitNs(path, file, true));
    kit_alone_ns.push_back(KitAloneNs(path));
    uart_mbs.push_back(mb / uart.seconds);
    uart_ns.push_back(uart.cpu_seconds * 1e9 / static_cast<double>(kFileBytes));
    fossil_mbs.push_back(mb / fossil.seconds);
    fossil_ns.push_back(fossil.cpu_seconds * 1e9 / static_cast<double>(kFileBytes));
    cat_mbs.push_back(mb / cat_s);
  }
  const std::uintmax_t trace_bytes = std::filesystem::file_size(trace_path);
  std::filesystem::remove_all(dir);
  const double cat = Median(cat_mbs);
  std::printf(
      "1 MiB display file through ShowDisplayFile (median of %d): internal UART %.2f MB/s "
      "(door CPU %.0f ns a byte, goal >= 40 MB/s), FOSSIL %.2f MB/s (door CPU %.0f ns a byte, "
      "goal >= 60 MB/s); cat into a plain socket %.2f MB/s; ratios %.3f and %.3f of it\n",
      rounds, Median(uart_mbs), Median(uart_ns), Median(fossil_mbs), Median(fossil_ns), cat,
      Median(uart_mbs) / cat, Median(fossil_mbs) / cat);
  std::printf(
      "the display loop alone in C against a do-nothing machine (bench/limits/display_loop): "
      "internal UART %.1f ns a byte, FOSSIL %.1f ns a byte of CPU, beside the door's %.0f and "
      "%.0f\n",
      Median(limit_uart_ns), Median(limit_fossil_ns), Median(uart_ns), Median(fossil_ns));
  std::printf(
      "the door's display loop with a FOSSIL driver that does nothing (the kit's per-byte "
      "calls, the key look and the local screen, no driver or line behind them): %.1f ns a "
      "byte\n",
      Median(kit_alone_ns));
  std::printf(
      "the same with a trace to a file (--trace): internal UART %.2f MB/s (door CPU %.0f ns a "
      "byte), FOSSIL %.2f MB/s (door CPU %.0f ns a byte); the trace file %.1f MiB, within its "
      "limit of %zu MiB\n",
      Median(traced_uart_mbs), Median(traced_uart_ns), Median(traced_fossil_mbs),
      Median(traced_fossil_ns), static_cast<double>(trace_bytes) / (1 << 20),
      host::Trace::kLimitBytes >> 20);
  return 0;
}
