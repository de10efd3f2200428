// What a whole local session costs.
//
// 1. The real program: the quilbo binary next to this benchmark (or the one
//    named by QUILBO_BIN or the first argument) runs a local session in a
//    copy of the demo directory on a pseudo-terminal that plays the sysop's
//    terminal: the name is typed at the logon box, the title screen and the
//    tagline play, the prompt animates for 3 seconds, a key is pressed and
//    the farewell screen runs to the end. The child's CPU time (user and
//    system) over the session's wall time must stay below 1% of one core,
//    and its peak resident memory below 6 MB. Beside it, started at the
//    same moment: a C program that lives about as long blocked in poll
//    (idle_poll, built next to this benchmark), the CPU and memory any
//    process takes for being there.
// 2. The same session in-process on the scripted World (virtual time): the
//    CPU that the door's own code spends on one whole session.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/session.h"
#include "config/control_file.h"
#include "tagline/tagline.h"
#include "testing/door_harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A local logon: the sysop types the caller's name.
std::string ControlBytes() {
  ControlRecord r = testing_support::TestControlRecord();
  r.DropFileKind = KindLocalLogon;
  return testing_support::ControlFileBytes(r);
}

fs::path DemoCopy() {
  std::string templ = (fs::temp_directory_path() / "quilbo-bench-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return {};
  fs::path dir = templ;
  fs::copy(fs::path(QUILBO_SOURCE_DIR) / "demo", dir, fs::copy_options::recursive);
  if (!fs::exists(dir / "Door.Ctl"))
    std::ofstream(dir / "Door.Ctl", std::ios::binary) << ControlBytes();
  fs::create_directory(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  return dir;
}

std::string FindQuilbo(int argc, char** argv) {
  if (argc > 1 && argv[1][0] != '-') return argv[1];
  if (const char* env = std::getenv("QUILBO_BIN")) return env;
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quilbo").string();
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct Measurement {
  bool ok = false;
  // The C program beside it.
  double floor_wall_s = 0;
  double floor_cpu_s = 0;
  long floor_max_rss_kb = 0;
  double wall_s = 0;
  double cpu_s = 0;
  long max_rss_kb = 0;
  int exit_code = -1;
  const char* stage = "start";
};

// The text of what the terminal was sent, without its control sequences
// (the sysop's terminal colours words letter by letter).
std::string PlainText(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1B') {
      text += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
    } else {
      i += 2;  // ESC and one character, such as ESC ( B
    }
  }
  return text;
}

// Reads what the program draws until pattern shows up (or the deadline).
bool ReadUntil(int fd, std::string& seen, const std::string& pattern, Clock::time_point deadline) {
  std::array<char, 4096> buffer{};
  while (Clock::now() < deadline) {
    if (Lower(PlainText(seen)).find(pattern) != std::string::npos) return true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n <= 0) return false;
      seen.append(buffer.data(), static_cast<std::size_t>(n));
      if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
    }
  }
  return false;
}

void Drain(int fd, Clock::time_point until) {
  std::string ignored;
  ReadUntil(fd, ignored, std::string(1, '\x01'), until);
}

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Starts idle_poll for ms milliseconds, its input a pipe kept open and
// silent (in *input), or answers -1.
pid_t StartFloor(int ms, int* input) {
  const std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path() / "idle_poll").string();
  int in[2];
  if (::access(program.c_str(), X_OK) != 0 || ::pipe(in) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const std::string arg = std::to_string(ms);
    ::execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  *input = in[1];
  return pid;
}

Measurement MeasureRealSession(const std::string& quilbo) {
  Measurement m;
  const fs::path dir = DemoCopy();
  if (dir.empty()) return m;
  int floor_input = -1;
  const auto floor_start = Clock::now();
  const pid_t floor = StartFloor(10'000, &floor_input);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    // A runtime directory of its own: the console socket never meets
    // another door's.
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("TERM", "xterm", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::execl(quilbo.c_str(), quilbo.c_str(), "--screen=tty", "--line=none", "/L",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return m;

  std::string seen;
  const auto limit = start + std::chrono::seconds(30);
  if (ReadUntil(master, seen, "enter your name", limit)) {
    m.stage = "logon";
    seen.clear();
    (void)!::write(master, "bench caller\r", 13);
    // The title screen and the tagline take about 4.5 s; every prompt
    // animation of the demo asks for a key.
    std::string drawn;
    ReadUntil(master, drawn, std::string(1, '\x01'), Clock::now() + std::chrono::seconds(5));
    if (ReadUntil(master, drawn, "key", limit)) m.stage = "prompt";
    Drain(master, Clock::now() + std::chrono::seconds(3));
    (void)!::write(master, "x", 1);
    m.stage = "farewell";
  }
  int status = 0;
  rusage usage{};
  for (;;) {
    Drain(master, Clock::now() + std::chrono::milliseconds(100));
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (Clock::now() > limit) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
  }
  m.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  m.cpu_s = CpuSeconds(usage);
  if (floor > 0) {
    rusage floor_usage{};
    int floor_status = 0;
    ::wait4(floor, &floor_status, 0, &floor_usage);
    m.floor_wall_s = std::chrono::duration<double>(Clock::now() - floor_start).count();
    m.floor_cpu_s = CpuSeconds(floor_usage);
    m.floor_max_rss_kb = floor_usage.ru_maxrss;
    ::close(floor_input);
  }
  m.max_rss_kb = usage.ru_maxrss;
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.ok = m.exit_code == 0;
  ::close(master);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return m;
}

void BM_WholeLocalSessionInProcess(benchmark::State& state) {
  for (auto _ : state) {
    testing_support::DoorHarness harness;
    harness.WriteFile("Door.Ctl", ControlBytes());
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(QUILBO_SOURCE_DIR) / "demo")) {
      if (!entry.is_regular_file() || entry.path().filename() == "Door.Ctl") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      harness.WriteFile(fs::relative(entry.path(), fs::path(QUILBO_SOURCE_DIR) / "demo").string(),
                        bytes);
    }
    harness.world.TypeText("bench caller\r");
    harness.world.PressKey('x', 0, 8 * testing_support::ScriptedWorld::kSecond);
    benchmark::DoNotOptimize(harness.Run(RunTaglineDoor, {"/L"}));
  }
}
BENCHMARK(BM_WholeLocalSessionInProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string quilbo = FindQuilbo(argc, argv);
  if (::access(quilbo.c_str(), X_OK) == 0) {
    const Measurement m = MeasureRealSession(quilbo);
    if (m.ok) {
      const double share = 100.0 * m.cpu_s / m.wall_s;
      std::printf(
          "real session (%s): wall %.2f s, CPU %.3f s = %.2f%% of one core (target < 1%%), "
          "peak RSS %.2f MB (target < 6 MB)\n",
          quilbo.c_str(), m.wall_s, m.cpu_s, share, static_cast<double>(m.max_rss_kb) / 1024.0);
      if (m.floor_wall_s > 0) {
        std::printf(
            "    beside it, a C program blocked in poll for as long: %.4f%% of one core, peak RSS "
            "%.2f MB\n",
            100.0 * m.floor_cpu_s / m.floor_wall_s,
            static_cast<double>(m.floor_max_rss_kb) / 1024.0);
      }
    } else {
      std::printf("real session (%s): did not end normally (exit %d after %.1f s, reached %s)\n",
                  quilbo.c_str(), m.exit_code, m.wall_s, m.stage);
    }
  } else {
    std::printf("real session: no quilbo binary at %s (give it as the first argument)\n",
                quilbo.c_str());
  }
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
