// How much of a CPU core the real World uses while the door waits: a 10 s
// Delay, and a loop that reads the BIOS tick count until 182 ticks (10 s)
// have passed. Both should stay well under 0.5% of one core: a door that
// waits for a person must not spin.
//
// A plain program (not run by make test): bench_wait_bench [seconds]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "host/options.h"
#include "host/real_world.h"
#include "pc/machine.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Measure(const char* name, host::RealWorld& world, const std::function<void()>& body) {
  const double cpu_before = CpuSeconds();
  const std::int64_t wall_before = world.NowUs();
  body();
  const double wall = static_cast<double>(world.NowUs() - wall_before) / 1e6;
  const double cpu = CpuSeconds() - cpu_before;
  const double share = 100.0 * cpu / wall;
  std::printf("%-28s wall %6.2f s  cpu %8.4f s  share of one core %6.3f%%  %s\n", name, wall, cpu,
              share, share < 0.5 ? "ok" : "TOO HIGH");
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
  host::Options options;
  options.screen = "none";
  host::RealWorld world(options, nullptr);
  pc::Machine machine(world);
  pc::CurrentMachine current(machine);

  Measure("Delay", world, [&] { pc::Delay(static_cast<std::uint32_t>(seconds * 1000)); });
  Measure("tick-count loop", world, [&] {
    const std::uint32_t ticks = static_cast<std::uint32_t>(seconds * 182 / 10);
    const std::uint32_t start = pc::TickCount();
    while (pc::TickCount() - start < ticks) {
    }
  });
  return 0;
}
