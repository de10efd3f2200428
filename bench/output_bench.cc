// Local output speed: SendText of a megabyte of ANSI text, in pieces of 255
// bytes, through the local ANSI emulator into video memory, in a local
// session (the speed of playing a display file or a prompt on the sysop's
// screen when nothing slower stands in the way). The target is 20 MB/s.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "base/session.h"
#include "door/output.h"
#include "localscreen/console.h"
#include "testing/door_harness.h"

namespace {

// Lines of ANSI art: colour changes, blocks and text, each line ended with
// CR LF, now and then a cursor move or a clear to the end of the line.
std::string MakeText(std::size_t size) {
  static constexpr std::string_view kColours[] = {"\x1b[0;1;33;44m", "\x1b[0;36m", "\x1b[1;31m",
                                                  "\x1b[0;37;40m", "\x1b[5;35m"};
  std::string text;
  text.reserve(size + 128);
  int line = 0;
  while (text.size() < size) {
    text += kColours[line % 5];
    text += "\xDB\xDB\xB2\xB1\xB0 Quilbo tagline of the day ";
    text += kColours[(line + 2) % 5];
    text += "- a line of some fifty characters more -";
    if (line % 7 == 0) text += "\x1b[K";
    if (line % 11 == 0) text += "\x1b[10;20H";
    text += "\r\n";
    ++line;
  }
  text.resize(size);
  return text;
}

void BM_SendTextLocalAnsi(benchmark::State& state) {
  testing_support::DoorHarness harness;
  harness.Start();
  DoorSession.LocalMode = true;
  DoorSession.LocalAnsiOn = true;
  ConsoleWindow(1, 1, 80, 24);
  const std::string text = MakeText(1 << 20);
  for (auto _ : state) {
    const std::string_view all = text;
    for (std::size_t i = 0; i < all.size(); i += 255) SendText(all.substr(i, 255));
    benchmark::DoNotOptimize(harness.machine().VideoMemory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SendTextLocalAnsi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
