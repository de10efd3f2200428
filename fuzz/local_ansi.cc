// The local ANSI emulator on the 80x25 local screen.
//
// Input: byte 0 picks the text window (the whole screen, the session's rows
// 1 to 24, or a small window in the middle), byte 1 a point at which the
// text is split in two; the rest is the text.
//
// Rules checked: the text given whole and the same text given in two pieces
// leave the same cells, cursor and attribute (the emulator's state lives
// between calls); no cell outside the window changes; the cursor stays in
// the window.
#include <array>
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "localscreen/ansi.h"
#include "localscreen/console.h"
#include "pc/machine.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

struct Window {
  int left, top, right, bottom;
};

constexpr Window kWindows[] = {{1, 1, 80, 25}, {1, 1, 80, 24}, {21, 6, 60, 15}};

// A cell no text of the emulator writes by itself: a shade in magenta.
constexpr std::uint8_t kMarkChar = 0xB1;
constexpr std::uint8_t kMarkAttr = 0x5D;

struct Screen {
  std::array<std::uint8_t, pc::Machine::kVideoBytes> cells{};
  int column = 0;
  int row = 0;
  std::uint8_t attr = 0;
  bool operator==(const Screen&) const = default;
};

bool Inside(const Window& w, int column, int row) {
  return column >= w.left && column <= w.right && row >= w.top && row <= w.bottom;
}

Screen Show(const Window& w, std::string_view first, std::string_view second) {
  Screen shown;
  fuzz_support::Reset(10 * fuzz_support::kSecond);
  const fuzz_support::RunResult run = fuzz_support::RunDoor([&] {
    std::uint8_t* video = pc::VideoMemory();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (Inside(w, column, row)) continue;
        std::uint8_t* cell = video + ((row - 1) * 80 + (column - 1)) * 2;
        cell[0] = kMarkChar;
        cell[1] = kMarkAttr;
      }
    }
    ConsoleWindow(w.left, w.top, w.right, w.bottom);
    LocalAnsiText(first);
    LocalAnsiText(second);
    std::copy_n(video, shown.cells.size(), shown.cells.begin());
    shown.column = ConsoleWhereX();
    shown.row = ConsoleWhereY();
    shown.attr = ConsoleTextAttr();
  });
  if (run.script_exhausted || run.exit_code != 0)
    Fail("the ANSI emulator waited or ended the program");
  return shown;
}

}  // namespace

int LocalAnsi(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader in(data, size);
  const Window& w = kWindows[in.Byte() % std::size(kWindows)];
  const std::uint8_t split_byte = in.Byte();
  const std::string text = in.Rest();
  const std::size_t split = text.empty() ? 0 : split_byte % (text.size() + 1);

  const Screen whole = Show(w, text, {});
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (Inside(w, column, row)) continue;
      const std::uint8_t* cell = whole.cells.data() + ((row - 1) * 80 + (column - 1)) * 2;
      if (cell[0] != kMarkChar || cell[1] != kMarkAttr) Fail("a cell outside the window changed");
    }
  }
  if (whole.column < 1 || whole.column > w.right - w.left + 1 || whole.row < 1 ||
      whole.row > w.bottom - w.top + 1) {
    Fail("the cursor left the window");
  }

  const Screen pieces =
      Show(w, std::string_view(text).substr(0, split), std::string_view(text).substr(split));
  if (!(pieces == whole)) Fail("the text split in two shows differently from the text whole");
  return 0;
}

}  // namespace fuzz_targets
