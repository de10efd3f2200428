// The cost of the local screen's output path: one character and one 80-column
// line through ConsoleWrite into video memory, and the local ANSI emulator's
// throughput on a megabyte of coloured ANSI text.
#include <benchmark/benchmark.h>

#include <string>

#include "localscreen/ansi.h"
#include "localscreen/console.h"
#include "pc/machine.h"
#include "testing/scripted_world.h"

namespace {

// A fresh emulated PC with the local screen's start values.
struct Bench {
  testing_support::ScriptedWorld world;
  pc::Machine machine{world};
  pc::CurrentMachine current{machine};
  Bench() {
    LocalScreenInit();
    LocalAnsiStart();
  }
};

void BM_ConsoleWriteOneChar(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    ConsoleWrite("x");
    benchmark::DoNotOptimize(pc::VideoMemory());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleWriteOneChar);

void BM_ConsoleWrite80CharLine(benchmark::State& state) {
  Bench b;
  const std::string line(80, 'y');
  for (auto _ : state) {
    ConsoleWrite(line);  // one full row: wraps, and scrolls at the bottom
    benchmark::DoNotOptimize(pc::VideoMemory());
  }
  state.SetItemsProcessed(state.iterations() * 80);
  state.SetBytesProcessed(state.iterations() * 80);
}
BENCHMARK(BM_ConsoleWrite80CharLine);

// About 1 MB of what a display file looks like: colour changes, cursor moves
// and clears between runs of text, lines ending in CR LF.
std::string AnsiMegabyte() {
  const std::string esc = "\x1B";
  const std::string pieces[] = {
      esc + "[1;33;44m",
      "The quick brown fox ",
      esc + "[0;36m",
      "jumps over the lazy dog. ",
      esc + "[5;10H",
      esc + "[K",
      esc + "[31m",
      "\xDB\xDB\xB1\xB0 ",
      "\t",
      esc + "[0m",
      "\r\n",
      esc + "[s",
      esc + "[2C",
      esc + "[u",
      "ANSI art line with some more plain text in it ",
      "\r\n",
  };
  std::string text;
  text.reserve(1 << 20);
  while (text.size() < (1u << 20)) {
    for (const std::string& p : pieces) text += p;
  }
  text.resize(1 << 20);
  return text;
}

void BM_LocalAnsiTextThroughput(benchmark::State& state) {
  Bench b;
  const std::string text = AnsiMegabyte();
  for (auto _ : state) {
    LocalAnsiText(text);
    benchmark::DoNotOptimize(pc::VideoMemory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LocalAnsiTextThroughput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
