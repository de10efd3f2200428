// How long the door's self-paced waits take on the real World, beside the
// figure the loop is written for:
//
// 1. The RIP probe that gets no answer: 222 ms, then 667 polls 2 ms apart
//    with a time slice every 50 polls; written for 222 ms + 667 x 2 ms =
//    1556 ms. The caller's line is a socket whose far end never answers.
// 2. DoOR.LOG held locked by another process: 5000 tries 1 ms apart before
//    "Error accessing file!"; written for about 5 s.
// 3. Delay(2) and Delay(1) one after another, 500 times: 1000 ms and 500 ms.
//
// Each figure is the median of a few runs, beside its nominal time and the
// overrun, which should stay within a few per cent plus a few milliseconds.
// A plain program (not run by make test): bench_paced_wait_bench [runs]
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/session.h"
#include "comm/front.h"
#include "door/log.h"
#include "door/probes.h"
#include "door/units.h"
#include "host/line_fd.h"
#include "host/options.h"
#include "host/real_world.h"
#include "pc/machine.h"
#include "runtime/halt.h"

namespace {

namespace fs = std::filesystem;

// One run of body on a fresh machine over the real World, in milliseconds.
double TimeOnce(host::RealWorld& world, const std::function<void()>& setup,
                const std::function<void()>& body) {
  pc::Machine machine(world);
  pc::CurrentMachine current(machine);
  StartUnits();
  setup();
  const std::int64_t start = world.NowUs();
  runtime::RunProgram(body);
  return static_cast<double>(world.NowUs() - start) / 1000.0;
}

void Report(const char* name, double nominal_ms, std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  const double median = runs[runs.size() / 2];
  std::printf(
      "%-34s nominal %8.1f ms  measured %8.1f ms (min %8.1f, max %8.1f)  over %+6.1f ms "
      "(%+5.1f%%)\n",
      name, nominal_ms, median, runs.front(), runs.back(), median - nominal_ms,
      100.0 * (median - nominal_ms) / nominal_ms);
}

// The caller's end of a socket pair that never sends a byte.
struct SilentCaller {
  SilentCaller() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
  ~SilentCaller() { ::close(fds[1]); }
  int fds[2] = {-1, -1};
};

void RipProbeWithoutAnswer(int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    SilentCaller caller;
    host::Options options;
    options.screen = "none";
    host::RealWorld world(options,
                          std::make_unique<host::FdLine>(caller.fds[0], caller.fds[0], true));
    times.push_back(TimeOnce(
        world,
        [] {
          DoorSession.LocalMode = false;
          CommSelectInternal();
          CommOpen(1);
          CommSetRate(38400);
        },
        [] { RipProbe(); }));
  }
  Report("RIP probe, no answer", 222 + 667 * 2, times);
}

void LogHeldLocked(int runs) {
  const fs::path dir =
      fs::temp_directory_path() / ("quilbo-bench-log-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  {
    // A line first, so the log exists and has its header.
    host::Options options;
    options.screen = "none";
    host::RealWorld world(options, nullptr);
    TimeOnce(
        world, [] { DoorSession.LocalMode = true; }, [] { WriteLogLine("bench"); });
  }
  // Another process holds the whole file locked for as long as this runs.
  int ready[2];
  const auto leave = [&] {
    fs::current_path(before);
    fs::remove_all(dir);
  };
  if (::pipe(ready) != 0) {
    std::perror("pipe");
    leave();
    return;
  }
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open("DoOR.LOG", O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_SETLKW, &lock) == 0;
    if (::write(ready[1], held ? "y" : "n", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  if (::read(ready[0], &c, 1) != 1 || c != 'y') {
    std::fprintf(stderr, "the lock on DoOR.LOG could not be held\n");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    leave();
    return;
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    host::Options options;
    options.screen = "none";
    host::RealWorld world(options, nullptr);
    // A local session: the report goes to the local screen only.
    times.push_back(TimeOnce(
        world, [] { DoorSession.LocalMode = true; }, [] { WriteLogLine("bench"); }));
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  leave();
  Report("DoOR.LOG locked: 5000 x 1 ms", 5000, times);
}

void DelayLoops(int runs) {
  for (const std::uint32_t ms : {2u, 1u}) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      host::Options options;
      options.screen = "none";
      host::RealWorld world(options, nullptr);
      times.push_back(TimeOnce(
          world, [] {},
          [ms] {
            for (int n = 0; n < 500; ++n) pc::Delay(ms);
          }));
    }
    Report(ms == 2 ? "500 x Delay(2)" : "500 x Delay(1)", 500.0 * ms, times);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  RipProbeWithoutAnswer(runs);
  LogHeldLocked(std::max(1, runs / 2));
  DelayLoops(runs);
  return 0;
}
