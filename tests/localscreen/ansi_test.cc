// The local ANSI emulator, judged by what it leaves on the local screen:
// cells, cursor and attribute. Every case is fed whole, one character at a
// time, and split in two at every point; all feedings must leave the same
// screen, since the emulator's state survives between calls.
#include "localscreen/ansi.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "localscreen/console.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

// A separate string ends the hex escape at its closing quote; inside one literal, a digit or a
// letter from a to f after \x1B would be read as part of the escape.
const std::string E = "\x1B";

// Column and row count from 1 and are screen positions even when the case sets a window: with the
// window's corner at column 11, row 6, the sequence [2;3H puts its text in cell (13, 7).
struct CellIs {
  int column, row;
  char ch;
  int attr = -1;  // -1: any
};

// Compares characters only, so a colour has to be asked for through a CellIs.
struct RowIs {
  int row;
  std::string text;  // from column 1; the rest of the row is blank
};

struct Window {
  int left, top, right, bottom;
};

// A field left at its default is not checked, so a case states just what it is about. The table
// uses designated initialisers, which must keep the order of declaration here.
struct AnsiCase {
  const char* name;
  std::string before;  // fed whole first, to set the scene
  std::string input;   // the bytes under test
  // Column first, then row, the reverse of the H sequence: [10;20H is expected as {20, 10}. In a
  // window the pair is relative to the window, unlike cells and rows.
  std::optional<std::pair<int, int>> cursor = std::nullopt;
  // The console's current attribute at the end, not that of a cell. -1 skips the check, since 0 is
  // itself an attribute.
  int attr = -1;
  std::vector<CellIs> cells = {};
  std::vector<RowIs> rows = {};
  std::optional<Window> window = std::nullopt;
};

// A copy of what one feeding left, needed because the same harness is started again for the next
// feeding before the two are compared.
struct Screen {
  // 25 rows of 80 cells at two bytes each, the character and then its attribute.
  std::array<std::uint8_t, 4000> cells{};
  int x = 0, y = 0;
  int attr = 0;
  // Counted from 0, while x and y count from 1 within the window.
  int bios_column = 0, bios_row = 0;
  // Takes in every field, so feedings must also agree on the BIOS cursor and on cells that no case
  // mentions. A field added here joins that comparison by itself.
  bool operator==(const Screen&) const = default;
};

enum class Feed { kWhole, kByteByByte, kSplit };

// Plays one case from a fresh start and returns the screen. The scene in `before` goes in whole
// whatever the feeding, so a difference between two results can only come from how `input` was
// cut. `split` counts for kSplit alone and must not exceed the input's length, or substr throws.
Screen Feeding(DoorHarness& h, const AnsiCase& c, Feed feed, std::size_t split = 0) {
  h.Start();
  // Set before the scene is fed, so cursor positions in `before` are relative to the window too.
  if (c.window) ConsoleWindow(c.window->left, c.window->top, c.window->right, c.window->bottom);
  LocalAnsiText(c.before);
  switch (feed) {
    case Feed::kWhole: LocalAnsiText(c.input); break;
    case Feed::kByteByByte:
      for (const char ch : c.input) LocalAnsiChar(ch);
      break;
    case Feed::kSplit:
      // Two calls with nothing between them: a sequence cut here has to be finished from the state
      // the first call left.
      LocalAnsiText(std::string_view(c.input).substr(0, split));
      LocalAnsiText(std::string_view(c.input).substr(split));
      break;
  }
  Screen s;
  std::copy_n(h.machine().VideoMemory(), s.cells.size(), s.cells.begin());
  s.x = ConsoleWhereX();
  s.y = ConsoleWhereY();
  s.attr = ConsoleTextAttr();
  s.bios_column = h.machine().Cursor().column;
  s.bios_row = h.machine().Cursor().row;
  return s;
}

// Reads the character bytes of a row counted from 1, over the full screen width even when a window
// is set. Row 2 starts at byte (1 * 80 + 0) * 2 = 160.
std::string RowText(const Screen& s, int row) {
  std::string text;
  for (int col = 0; col < 80; ++col) text += static_cast<char>(s.cells[((row - 1) * 80 + col) * 2]);
  return text;
}

// Uses EXPECT rather than ASSERT throughout, so one failing cell does not hide the other
// differences of the same case.
void CheckExpectations(const AnsiCase& c, const Screen& s) {
  if (c.cursor) {
    EXPECT_EQ(std::make_pair(s.x, s.y), *c.cursor) << "cursor";
  }
  if (c.attr >= 0) {
    EXPECT_EQ(s.attr, c.attr) << "attribute";
  }
  for (const CellIs& cell : c.cells) {
    // Cell (13, 7) is number 6 * 80 + 12 = 492, so its character is byte 984 and its attribute
    // byte 985.
    const auto i = static_cast<std::size_t>((cell.row - 1) * 80 + cell.column - 1) * 2;
    EXPECT_EQ(static_cast<char>(s.cells[i]), cell.ch) << "cell " << cell.column << "," << cell.row;
    if (cell.attr >= 0) {
      EXPECT_EQ(s.cells[i + 1], cell.attr) << "attribute of " << cell.column << "," << cell.row;
    }
  }
  for (const RowIs& row : c.rows) {
    std::string expected = row.text;
    // Padding makes the blank rest of the row part of the check, and an empty text demands a blank
    // row. Text beyond 80 characters would be cut off here unnoticed.
    expected.resize(80, ' ');
    EXPECT_EQ(RowText(s, row.row), expected) << "row " << row.row;
  }
}

// Attributes hold the foreground in the low four bits, with 0x08 for bright, the background above
// it and 0x80 for blink. Colours are numbered the PC way, so 31 gives 4 and 34 gives 1. Thus
// [5;33m followed by [41m is 0x80 + 0x40 + 0x06 = 0xC6. The emulator also keeps a colour of its
// own, black at the start although the console writes in grey, which is why a bare J before any
// colour gives 0x08 and not 0x0F.
const std::vector<AnsiCase>& Cases() {
  // Numbers hold two digits at most, and moves that would leave the window are dropped, not
  // clamped: 5C at column 78 stays, 2C reaches 80. A form feed or tab inside a sequence acts at
  // once and leaves the digits joined, so 3, form feed, 1 is 31, red; an ESC there separates them
  // into 3 and 1, and only bold results. Of the overlong sequence 255 characters are shown, the
  // bracket and 254 of the 300 x's: 80 + 80 + 80 + 15. The next text starts a new row.
  static const std::vector<AnsiCase> cases = {
      // Clears and colours.
      {.name = "2J clears and homes",
       .before = E + "[3;5Hhello",
       .input = E + "[2J",
       .cursor = std::pair{1, 1},
       .attr = 0x07,
       .rows = {{3, ""}}},
      {.name = "2J clears in the current colours",
       .before = E + "[44mtext",
       .input = E + "[2J",
       .cells = {{1, 1, ' ', 0x17}, {80, 25, ' ', 0x17}}},
      {.name = "J alone brightens the current colour",
       .before = E + "[32mhi",
       .input = E + "[J",
       .cursor = std::pair{3, 1},
       .attr = 0x0A,
       .rows = {{1, "hi"}}},
      {.name = "J before any colour brightens black",
       .before = "",
       .input = E + "[J",
       .attr = 0x08},
      {.name = "m alone brightens as well", .before = E + "[34m", .input = E + "[m", .attr = 0x09},
      {.name = "0J resets like 0m", .before = E + "[1;33;44m", .input = E + "[0J", .attr = 0x07},
      {.name = "0;1;33;44m", .before = "", .input = E + "[0;1;33;44m", .attr = 0x1E},
      {.name = "1;5;37m blinking white", .before = "", .input = E + "[1;5;37m", .attr = 0x8F},
      {.name = "0m grey on black", .before = E + "[1;31;42m", .input = E + "[0m", .attr = 0x07},
      {.name = "0;40m", .before = E + "[31;42m", .input = E + "[0;40m", .attr = 0x07},
      {.name = "0;31m red on black", .before = E + "[44m", .input = E + "[0;31m", .attr = 0x04},
      {.name = "1m after 31m is light red, 0m grey again",
       .before = E + "[31m",
       .input = E + "[1mX" + E + "[0mY",
       .attr = 0x07,
       .cells = {{1, 1, 'X', 0x0C}, {2, 1, 'Y', 0x07}}},
      {.name = "bold stays for later colours",
       .before = E + "[1m",
       .input = E + "[32mA" + E + "[35mB",
       .cells = {{1, 1, 'A', 0x0A}, {2, 1, 'B', 0x0D}}},
      {.name = "5m alone blinks the current colour",
       .before = E + "[36m",
       .input = E + "[5m",
       .attr = 0x83},
      {.name = "background keeps foreground and blink",
       .before = E + "[5;33m",
       .input = E + "[41m",
       .attr = 0xC6},
      {.name = "any non-digit separates", .before = "", .input = E + "[1:32m", .attr = 0x0A},
      {.name = "a third digit starts a new number",
       .before = "junk",
       .input = E + "[132m",
       .cursor = std::pair{1, 1},
       .rows = {{1, ""}}},  // 13, then 2: the clear
      {.name = "2m clears too",
       .before = "junk",
       .input = E + "[2m",
       .cursor = std::pair{1, 1},
       .rows = {{1, ""}}},
      {.name = "unknown numbers are ignored",
       .before = E + "[33m",
       .input = E + "[38;99;4;31m",
       .attr = 0x04},

      // Cursor moves.
      {.name = "10;20H", .before = "", .input = E + "[10;20H", .cursor = std::pair{20, 10}},
      {.name = "10;20f", .before = "", .input = E + "[10;20f", .cursor = std::pair{20, 10}},
      {.name = "H homes", .before = E + "[7;7H", .input = E + "[H", .cursor = std::pair{1, 1}},
      {.name = "5H", .before = E + "[7;7H", .input = E + "[5H", .cursor = std::pair{1, 5}},
      {.name = ";7H", .before = "", .input = E + "[;7H", .cursor = std::pair{7, 1}},
      {.name = "123;45H reads row 12 and column 1",
       .before = "",
       .input = E + "[123;45H",
       .cursor = std::pair{1, 12}},
      {.name = "H off the screen is ignored",
       .before = E + "[3;4H",
       .input = E + "[30;90H",
       .cursor = std::pair{4, 3}},
      {.name = "5C at column 78 does nothing",
       .before = E + "[2;78H",
       .input = E + "[5C",
       .cursor = std::pair{78, 2}},
      {.name = "2C at column 78 reaches 80",
       .before = E + "[2;78H",
       .input = E + "[2C",
       .cursor = std::pair{80, 2}},
      {.name = "C moves one", .before = E + "[2;5H", .input = E + "[C", .cursor = std::pair{6, 2}},
      {.name = "12C", .before = "", .input = E + "[12C", .cursor = std::pair{13, 1}},
      {.name = "3D at column 2 does nothing",
       .before = E + "[4;2H",
       .input = E + "[3D",
       .cursor = std::pair{2, 4}},
      {.name = "D moves one", .before = E + "[4;2H", .input = E + "[D", .cursor = std::pair{1, 4}},
      {.name = "2A from row 3",
       .before = E + "[3;9H",
       .input = E + "[2A",
       .cursor = std::pair{9, 1}},
      {.name = "3A from row 2 does nothing",
       .before = E + "[2;9H",
       .input = E + "[3A",
       .cursor = std::pair{9, 2}},
      {.name = "B to row 25",
       .before = E + "[24;9H",
       .input = E + "[B",
       .cursor = std::pair{9, 25}},
      {.name = "B from row 25 does nothing",
       .before = E + "[25;9H",
       .input = E + "[B",
       .cursor = std::pair{9, 25}},
      {.name = "s text u",
       .before = E + "[5;10H",
       .input = E + "[sabc" + E + "[u",
       .cursor = std::pair{10, 5},
       .rows = {{5, std::string(9, ' ') + "abc"}}},
      {.name = "u before any s stays",
       .before = E + "[5;10H",
       .input = E + "[u",
       .cursor = std::pair{10, 5}},
      {.name = "K clears to the end of the row",
       .before = "hello world" + E + "[1;6H" + E + "[44m",
       .input = E + "[K",
       .cursor = std::pair{6, 1},
       .cells = {{5, 1, 'o', 0x07}, {6, 1, ' ', 0x17}, {80, 1, ' ', 0x17}},
       .rows = {{1, "hello"}}},
      {.name = "k as well",
       .before = "hello world" + E + "[1;6H",
       .input = E + "[2k",
       .rows = {{1, "hello"}}},

      // Windows: positions are relative to it.
      {.name = "H inside a window",
       .before = "",
       .input = E + "[2;3Hx",
       .cells = {{13, 7, 'x'}},
       .window = Window{11, 6, 40, 15}},
      {.name = "H past the window is ignored",
       .before = E + "[2;3H",
       .input = E + "[20;1H",
       .cursor = std::pair{3, 2},
       .window = Window{11, 6, 40, 15}},
      {.name = "2J clears only the window",
       .before = "",
       .input = "a" + E + "[2J",
       .cursor = std::pair{1, 1},
       .cells = {{11, 6, ' '}},
       .window = Window{11, 6, 40, 15}},

      // Sequences given up, broken and overlong.
      {.name = "ESC x shows the ESC and drops the x",
       .before = "",
       .input = E + "xyz",
       .cursor = std::pair{4, 1},
       .rows = {{1, E + "yz"}}},
      {.name = "giving up clears bold",
       .before = E + "[1m",
       .input = E + "x" + E + "[32mA",
       .cells = {{1, 1, '\x1B'}, {2, 1, 'A', 0x02}}},
      {.name = "CR abandons a sequence",
       .before = E + "[1;5H",
       .input = E + "[12\r" + E + "[31mA",
       .cells = {{5, 1, 'A', 0x04}},
       .rows = {{1, "    A"}}},
      {.name = "an unknown final keeps collecting until H",
       .before = "",
       .input = E + "[;25lHi",
       .cursor = std::pair{26, 1},
       .rows = {{1, std::string(24, ' ') + "i"}}},
      {.name = "an unknown final swallows text until CR",
       .before = "",
       .input = E + "[7hi there\rX",
       .cursor = std::pair{2, 1},
       .rows = {{1, "X"}}},
      {.name = "ESC inside a sequence keeps what was collected",
       .before = "",
       .input = E + "[3" + E + "[1mA",
       .cells = {{1, 1, 'A', 0x08}}},
      {.name = "0Eh ends a sequence that is shown as text",
       .before = "",
       .input = E + "[5\x0E",
       .cursor = std::pair{1, 2},
       .rows = {{1, "[5\x0E"}}},
      {.name = "an overlong sequence is shown when it ends",
       .before = "",
       .input = E + "[" + std::string(300, 'x') + "mZ",
       .cursor = std::pair{2, 5},
       .rows = {{1, "[" + std::string(79, 'x')},
                {2, std::string(80, 'x')},
                {3, std::string(80, 'x')},
                {4, std::string(15, 'x')},
                {5, "Z"}}},

      // Form feed and tab, also in the middle of a sequence.
      {.name = "form feed clears and homes",
       .before = E + "[44mtext",
       .input = "\x0C",
       .cursor = std::pair{1, 1},
       .cells = {{1, 1, ' ', 0x17}}},
      {.name = "form feed inside a sequence",
       .before = "text",
       .input = E + "[3\x0C"
                    "1mA",
       .cells = {{1, 1, 'A', 0x04}},
       .rows = {{1, "A"}}},
      {.name = "tab from column 1 ends at 8", .before = "", .input = "\tx", .cells = {{8, 1, 'x'}}},
      {.name = "tab from column 8 ends at 16",
       .before = E + "[1;8H",
       .input = "\t",
       .cursor = std::pair{16, 1}},
      {.name = "tab from column 79 ends at 80",
       .before = E + "[1;79H",
       .input = "\t",
       .cursor = std::pair{80, 1}},
      {.name = "tab from column 80 wraps",
       .before = E + "[1;80H",
       .input = "\t",
       .cursor = std::pair{8, 2}},
      {.name = "tab writes blanks in the current colours",
       .before = "abcdefghij" + E + "[1;2H" + E + "[41m",
       .input = "\t",
       .cursor = std::pair{8, 1},
       .cells = {{2, 1, ' ', 0x47}, {7, 1, ' ', 0x47}, {8, 1, 'h', 0x07}},
       .rows = {{1, "a      hij"}}},
      {.name = "tab inside a sequence",
       .before = "",
       .input = E + "[3\t1mA",
       .cells = {{8, 1, 'A', 0x04}, {7, 1, ' ', 0x07}}},
      {.name = "tab in a window narrower than 8 ends",
       .before = "",
       .input = "\tx",
       .window = Window{1, 1, 5, 3}},

      // Sequences with a private or an intermediate byte end at their own
      // final byte and are ignored; the text after them is shown.
      {.name = "?7h before text",
       .before = "",
       .input = E + "[?7hWelcome to the door " + E + "[0m!",
       .cursor = std::pair{22, 1},
       .attr = 0x07,
       .rows = {{1, "Welcome to the door !"}}},
      {.name = "?25l and ?25h",
       .before = E + "[1;31m",
       .input = E + "[?25lhidden " + E + "[?25hshown",
       .attr = 0x0C,
       .rows = {{1, "hidden shown"}}},
      {.name = "=7h",
       .before = "",
       .input = E + "[=7hart",
       .cells = {{1, 1, 'a', 0x07}},
       .rows = {{1, "art"}}},
      {.name = "private markers < and >",
       .before = "",
       .input = E + "[<1;2;3Mx" + E + "[>0cy",
       .rows = {{1, "xy"}}},
      {.name = "?1049h with many digits",
       .before = "",
       .input = E + "[?1049;1000;1006hmouse",
       .rows = {{1, "mouse"}}},
      {.name = "intermediate byte: cursor style 2 q",
       .before = "",
       .input = E + "[2 qbar",
       .rows = {{1, "bar"}}},
      {.name = "intermediate byte: soft reset !p",
       .before = E + "[44m",
       .input = E + "[!pgo",
       .cells = {{1, 1, 'g', 0x17}},
       .rows = {{1, "go"}}},
      {.name = "an ignored sequence does not move or clear",
       .before = E + "[3;5Hhello",
       .input = E + "[?2J" + E + "[?5H" + E + "[?K!",
       .cursor = std::pair{11, 3},
       .rows = {{3, "    hello!"}}},
      {.name = "an ESC leaves an ignored sequence for the next one",
       .before = "",
       .input = E + "[?7" + E + "[32mgreen",
       .cells = {{1, 1, 'g', 0x02}},
       .rows = {{1, "green"}}},
      {.name = "CR abandons an ignored sequence",
       .before = "ab",
       .input = E + "[?7\rc",
       .rows = {{1, "abc"}}},
      {.name = "? later in a sequence is collected as before",
       .before = "",
       .input = E + "[3?1mA",
       .rows = {{1, "A"}}},

      // Plain text goes through the console's own control handling.
      {.name = "text with CR LF and backspace",
       .before = "",
       .input = "ab\bc\r\nd",
       .cursor = std::pair{2, 2},
       .rows = {{1, "ac"}, {2, "d"}}},
  };
  return cases;
}

// An input of n bytes is played n + 1 times: whole, byte by byte, and at n - 1 split points. One
// harness serves them all, so the cases rely on Start to clear what the previous run left.
TEST(LocalAnsi, SequencesFedWholeByteByByteAndSplit) {
  DoorHarness h;
  for (const AnsiCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Only this result is held against the table; the others are compared with it, so a wrong
    // expectation is reported once and not for each feeding.
    const Screen whole = Feeding(h, c, Feed::kWhole);
    CheckExpectations(c, whole);
    EXPECT_TRUE(Feeding(h, c, Feed::kByteByByte) == whole) << "fed byte by byte";
    // Runs from 1 to size - 1, which keeps both halves non-empty. A single-byte input, such as the
    // lone form feed, has no split point.
    for (std::size_t split = 1; split < c.input.size(); ++split) {
      EXPECT_TRUE(Feeding(h, c, Feed::kSplit, split) == whole) << "split at " << split;
    }
  }
}

TEST(LocalAnsi, TheBiosCursorFollows) {
  DoorHarness h;
  h.Start();
  LocalAnsiText(E + "[12;34Hab");
  // The text starts at column 34 and is two long, leaving the cursor at column 36, row 12, which
  // the BIOS counts from 0 as 35 and 11.
  EXPECT_EQ(h.machine().Cursor().column, 35);
  EXPECT_EQ(h.machine().Cursor().row, 11);
}

TEST(LocalAnsi, ResetLeavesTheSequenceAndBoldButKeepsTheColour) {
  DoorHarness h;
  h.Start();
  // Leaves three things behind for the reset to meet: bold, the colour green and a sequence
  // stopped after its first digit.
  LocalAnsiText(E + "[1;32m" + E + "[3");
  LocalAnsiReset();
  // The half sequence is gone: what follows is text.
  LocalAnsiText("1mA");
  // Had the 3 survived, the input would have completed [31m and only the A would show.
  EXPECT_EQ(h.VideoRow(1).substr(0, 3), "1mA");
  // Bold is off, so the next colour is the dark one...
  LocalAnsiText(E + "[34mB");
  // B follows the three characters of text, hence column 4. With bold still on it would be 0x09.
  EXPECT_EQ(h.VideoAttr(4, 1), 0x01);
  // ...and the ANSI colour kept across the reset is the one a bare ESC[m
  // brightens.
  LocalAnsiReset();
  // No colour is named here, so the blue that ends up bright, 0x01 + 0x08, can only come from
  // before the reset.
  LocalAnsiText(E + "[mC");
  EXPECT_EQ(h.VideoAttr(5, 1), 0x09);
}

TEST(LocalAnsi, SavedPositionAndColourOutliveAReset) {
  DoorHarness h;
  h.Start();
  // The final H moves the cursor away from the saved place; without it, a u that did nothing would
  // pass as well.
  LocalAnsiText(E + "[6;7H" + E + "[s" + E + "[H");
  LocalAnsiReset();
  LocalAnsiText(E + "[u");
  EXPECT_EQ(ConsoleWhereX(), 7);
  EXPECT_EQ(ConsoleWhereY(), 6);
}

TEST(LocalAnsi, ProgramStartForgetsEverything) {
  DoorHarness h;
  h.Start();
  // Sets up all the state to be forgotten: bold, cyan, a saved position at (9, 9) and an
  // unfinished sequence. The H brings the cursor home, so the text that follows lands in cell (1,
  // 1).
  LocalAnsiText(E + "[1;36m" + E + "[9;9H" + E + "[s" + E + "[H" + E + "[4");
  LocalAnsiStart();
  // The console's attribute is separate from the emulator's colour, so it is put back by hand. The
  // result below then depends on the emulator alone: a remembered cyan would make J give 0x0B.
  ConsoleSetTextAttr(0x07);
  // Probes each item in turn: m is text only if the half sequence is gone, u must not jump to (9,
  // 9), and J brightens whatever colour is remembered. Position (0, 0) lies outside the screen, so
  // u leaves the cursor just behind the m.
  LocalAnsiText("m" + E + "[u" + E + "[J");
  EXPECT_EQ(h.VideoChar(1, 1), 'm');
  EXPECT_EQ(ConsoleWhereX(), 2);       // the saved position is (0, 0) again
  EXPECT_EQ(ConsoleTextAttr(), 0x08);  // and the ANSI colour black
}

}  // namespace
