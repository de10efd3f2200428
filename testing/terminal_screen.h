// What a terminal shows after it was sent some bytes, as an independent
// emulator (pyte, through testing/pyte_screen.py) reads them: the text of
// every row, the cursor, and each cell's colours and attributes. Tests of
// the caller's screen and of the sysop's terminal read their bytes back
// through it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// Colours by the names pyte gives them ("default", "black", "red", "green",
// "brown", "blue", "magenta", "cyan", "white").
struct TerminalCell {
  std::string fg;
  std::string bg;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

struct TerminalScreen {
  int columns = 0;
  int rows = 0;
  int cursor_x = 0;  // from 0
  int cursor_y = 0;
  bool cursor_hidden = false;
  // One a row, in the character set the bytes were read in.
  std::vector<std::string> text;
  std::vector<TerminalCell> cells;  // row by row
  const TerminalCell& At(int x, int y) const {
    return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(x)];
  }
};

// The character set of the bytes a terminal was sent: UTF-8 for the sysop's
// terminal and a UTF-8 caller, code page 437 for a caller of a DOS door.
enum class TerminalCharset { kUtf8, kCp437 };

// The screen of a terminal of columns by rows that was sent bytes. A screen
// pyte could not read has no rows (the test's own checks then fail).
TerminalScreen ReadTerminalScreen(const std::string& bytes, int columns, int rows,
                                  TerminalCharset charset = TerminalCharset::kUtf8);

}  // namespace testing_support
