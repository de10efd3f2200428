// The local console on the emulated PC: what lands in video memory, where the
// hardware cursor is shown, and what the keyboard calls hand out.
#include "localscreen/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;
using testing_support::ScriptedWorld;

// Calls the console's free functions and reads back the outcome from video memory, from the
// console's own window-relative cursor and from the BIOS's absolute one. A fixture is made and
// started anew for each TEST_F, so window, attribute and cursor begin the same in every one. Tests
// that scroll or clear first fill the screen with a known pattern, so a cell touched outside the
// window stands out. Keyboard tests queue their keys in h.world before they read, and waiting
// passes in virtual time. The monochrome test uses no fixture, as its profile has to be set before
// Start().
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { h.Start(); }

  // Fills every cell with a letter per row and a digit per column, so any
  // cell that moves or is blanked shows.
  void FillPattern() {
    // Writes straight into video memory, past the console, so the cursor, the window and the
    // current attribute stay as they were.
    std::uint8_t* v = h.machine().VideoMemory();
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        // The 1-based row 1 holds A, row 24 holds X and row 25 holds Y.
        v[(row * 80 + col) * 2] = static_cast<std::uint8_t>('A' + row);
        // The digit counts from the 0-based column: column 3 has attribute 12h, column 79 has 18h,
        // and the ten values repeat across the row.
        v[(row * 80 + col) * 2 + 1] = static_cast<std::uint8_t>(0x10 + col % 10);
      }
    }
  }
  // The letter depends on the row alone, here 1-based; the column is accepted but plays no part.
  char PatternChar(int /*column*/, int row) const { return static_cast<char>('A' + row - 1); }

  // 1-based and relative to the window, so after a change of window the same pair names another
  // cell.
  std::pair<int, int> Where() const { return {ConsoleWhereX(), ConsoleWhereY()}; }
  // The hardware cursor, 1-based and absolute.
  std::pair<int, int> BiosCursor() {
    return {h.machine().Cursor().column + 1, h.machine().Cursor().row + 1};
  }

  DoorHarness h;
};

TEST_F(ConsoleTest, StartsOnTheWholeScreenInGrey) {
  EXPECT_EQ(ConsoleWindowLeft(), 1);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWindowRight(), 80);
  EXPECT_EQ(ConsoleWindowBottom(), 25);
  EXPECT_EQ(ConsoleTextAttr(), 0x07);
  EXPECT_EQ(Where(), std::make_pair(1, 1));
}

TEST_F(ConsoleTest, PositionsAreRelativeToTheWindow) {
  ConsoleWindow(10, 5, 30, 15);
  EXPECT_EQ(Where(), std::make_pair(1, 1));
  EXPECT_EQ(BiosCursor(), std::make_pair(10, 5));
  ConsoleGotoXY(3, 2);
  ConsoleWrite("XY");
  // Window column 3 from left edge 10 is screen column 12, and window row 2 from top edge 5 is
  // screen row 6.
  EXPECT_EQ(h.VideoChar(12, 6), 'X');
  EXPECT_EQ(h.VideoChar(13, 6), 'Y');
  EXPECT_EQ(Where(), std::make_pair(5, 2));
  EXPECT_EQ(BiosCursor(), std::make_pair(14, 6));
}

TEST_F(ConsoleTest, GotoOutsideTheWindowIsIgnored) {
  // Row 25 is left out, so the move to 1,25 below is on the screen but outside the window.
  ConsoleWindow(1, 1, 80, 24);
  ConsoleGotoXY(7, 3);
  struct Move {
    int column, row;
  };
  for (const Move m : std::vector<Move>{{1, 25}, {0, 1}, {1, 0}, {81, 1}, {-3, 2}, {80, 24}}) {
    SCOPED_TRACE(std::to_string(m.column) + "," + std::to_string(m.row));
    const auto before = Where();
    ConsoleGotoXY(m.column, m.row);
    // The one move in the list that is allowed; the cursor is then put back so that later entries
    // would again start from 7,3.
    if (m.column == 80 && m.row == 24) {
      EXPECT_EQ(Where(), std::make_pair(80, 24));  // the corner itself is inside
      ConsoleGotoXY(7, 3);
    } else {
      EXPECT_EQ(Where(), before);
    }
  }
  ConsoleWindow(20, 10, 29, 12);  // ten columns, three rows
  // Column 11 and row 4 are each one step past this window, though both exist on the screen.
  ConsoleGotoXY(11, 1);
  ConsoleGotoXY(1, 4);
  EXPECT_EQ(Where(), std::make_pair(1, 1));
  ConsoleGotoXY(10, 3);
  EXPECT_EQ(BiosCursor(), std::make_pair(29, 12));
}

TEST_F(ConsoleTest, BadWindowsAreIgnored) {
  ConsoleWindow(5, 5, 20, 20);
  // An accepted window sends the cursor to its corner, so a cursor away from 1,1 shows whether a
  // refused one did the same.
  ConsoleGotoXY(4, 4);
  struct Window {
    int left, top, right, bottom;
  };
  // Each entry breaks one rule: an edge below 1, an edge beyond 80 or 25, or a right or bottom
  // edge before its opposite.
  for (const Window w : std::vector<Window>{{0, 1, 80, 25},
                                            {1, 0, 80, 25},
                                            {1, 1, 81, 25},
                                            {1, 1, 80, 26},
                                            {10, 1, 9, 25},
                                            {1, 10, 80, 9}}) {
    SCOPED_TRACE(std::to_string(w.left) + "," + std::to_string(w.top) + "," +
                 std::to_string(w.right) + "," + std::to_string(w.bottom));
    ConsoleWindow(w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(ConsoleWindowLeft(), 5);
    EXPECT_EQ(ConsoleWindowTop(), 5);
    EXPECT_EQ(ConsoleWindowRight(), 20);
    EXPECT_EQ(ConsoleWindowBottom(), 20);
    EXPECT_EQ(Where(), std::make_pair(4, 4));
  }
  ConsoleWindow(80, 25, 80, 25);  // a one-cell window is fine
  EXPECT_EQ(ConsoleWindowLeft(), 80);
  EXPECT_EQ(BiosCursor(), std::make_pair(80, 25));
}

TEST_F(ConsoleTest, WritingPastTheBottomRightScrollsOnlyTheWindow) {
  FillPattern();
  ConsoleWindow(1, 1, 80, 24);  // the status row stays out of it
  ConsoleSetTextAttr(0x1E);
  ConsoleGotoXY(80, 24);
  // Filling the last cell wraps and scrolls at once, not with the next character, so the Z is
  // already a row higher when the call returns.
  ConsoleWrite("Z");
  // The old row 24, with the Z at its end, is now row 23; row 24 is blank.
  EXPECT_EQ(h.VideoRow(1), std::string(80, 'B'));
  EXPECT_EQ(h.VideoRow(23), std::string(79, 'X') + "Z");
  EXPECT_EQ(h.VideoRow(24), std::string(80, ' '));
  // The new row takes the current attribute, not the one its cells had before.
  EXPECT_EQ(h.VideoAttr(1, 24), 0x1E);
  EXPECT_EQ(h.VideoAttr(80, 24), 0x1E);
  EXPECT_EQ(h.VideoAttr(80, 23), 0x1E);
  // Column 79 is 78 counted from 0, and 78 % 10 gives 18h; the attribute came up from row 24 along
  // with its character.
  EXPECT_EQ(h.VideoAttr(79, 23), 0x18);  // moved with its cell
  EXPECT_EQ(h.VideoRow(25), std::string(80, 'Y'));
  EXPECT_EQ(Where(), std::make_pair(1, 24));
  EXPECT_EQ(BiosCursor(), std::make_pair(1, 24));
}

TEST_F(ConsoleTest, ScrollingAnInnerWindowLeavesItsSurroundings) {
  FillPattern();
  ConsoleWindow(10, 5, 20, 8);
  ConsoleGotoXY(4, 4);
  // The cursor is on the window's fourth and last row, so the line feed has to scroll.
  ConsoleWrite("\n");
  EXPECT_EQ(Where(), std::make_pair(4, 4));  // a line feed keeps the column
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool inside = col >= 10 && col <= 20 && row >= 5 && row <= 8;
      char expected = PatternChar(col, row);
      // Inside the window each row shows the letter from below: row 5 turns from E to F, row 7
      // from G to H, and row 8 is blank.
      if (inside) expected = row == 8 ? ' ' : PatternChar(col, row + 1);
      ASSERT_EQ(h.VideoChar(col, row), expected) << "column " << col << " row " << row;
    }
  }
}

// Windows as wide as the screen, at the top, in the middle and at the
// bottom: only their rows move up, the rows above and below stay.
TEST_F(ConsoleTest, ScrollingAFullWidthWindowMovesOnlyItsRows) {
  struct Case {
    int top;
    int bottom;
  };
  // Two rows is the smallest window in which a row still moves: in 9..10 only row 10 goes up.
  for (const Case c : {Case{1, 25}, Case{1, 24}, Case{6, 12}, Case{20, 25}, Case{9, 10}}) {
    SCOPED_TRACE(std::to_string(c.top) + ".." + std::to_string(c.bottom));
    // The round before has scrolled the screen, so the pattern has to be laid down again.
    FillPattern();
    ConsoleWindow(1, c.top, 80, c.bottom);
    ConsoleSetTextAttr(0x1E);
    // The last row of the window as the window counts it: for 6..12 that is 7.
    ConsoleGotoXY(1, c.bottom - c.top + 1);
    ConsoleWrite("\n");
    for (int row = 1; row <= 25; ++row) {
      std::string expected(80, PatternChar(1, row));
      if (row >= c.top && row < c.bottom) expected = std::string(80, PatternChar(1, row + 1));
      if (row == c.bottom) expected = std::string(80, ' ');
      ASSERT_EQ(h.VideoRow(row), expected) << "row " << row;
    }
    EXPECT_EQ(h.VideoAttr(80, c.bottom), 0x1E);
    EXPECT_EQ(h.VideoAttr(3, c.bottom - 1), 0x12);  // moved with its cell
    ConsoleWindow(1, 1, 80, 25);
  }
}

// The console reads the keyboard buffer and places the cursor itself while
// the BIOS answers INT 16h and INT 10h; a handler a program has hooked in
// is still asked, and its answer is the one that counts.
std::vector<std::uint16_t> g_hooked_calls;
// The answer the hooked handler gives. The test sets it to the opposite of what the BIOS's own
// buffer would say, so the result shows who was asked.
bool g_hooked_key = false;
void HookedKeyboard(pc::Registers& r) {
  g_hooked_calls.push_back(r.ax);
  // INT 16h function 01h reports through the zero flag: set means no key is waiting, clear means
  // there is one.
  if (r.ah() == 0x01) {
    r.flags = g_hooked_key ? static_cast<std::uint16_t>(r.flags & ~pc::Registers::kZeroFlag)
                           : static_cast<std::uint16_t>(r.flags | pc::Registers::kZeroFlag);
  }
}
void HookedVideo(pc::Registers& r) {
  g_hooked_calls.push_back(r.ax);
  // INT 10h function 02h takes the new cursor position in DX, row in DH and column in DL, so the
  // position is recorded after the function number.
  if (r.ah() == 0x02) g_hooked_calls.push_back(r.dx);
}

TEST_F(ConsoleTest, HookedKeyboardAndVideoHandlersAreStillAsked) {
  // The list is a global and has to be emptied before each part counts its own calls.
  g_hooked_calls.clear();
  {
    pc::VectorHook keyboard(0x16, HookedKeyboard);
    g_hooked_key = true;
    EXPECT_TRUE(ConsoleKeyPressed());  // the BIOS's own buffer is empty
    g_hooked_key = false;
    h.world.PressKey('k');
    EXPECT_FALSE(ConsoleKeyPressed());  // the BIOS's own buffer has a key
  }
  // One call for each ConsoleKeyPressed(), both with function 01h in AH and 0 in AL.
  EXPECT_EQ(g_hooked_calls, (std::vector<std::uint16_t>{0x0100, 0x0100}));
  // The hook ended with its block, so the k queued meanwhile in the BIOS's buffer counts now.
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 'k');

  g_hooked_calls.clear();
  // Done before hooking, so the BIOS's cursor is known to stand at 5,3.
  ConsoleGotoXY(5, 3);
  {
    pc::VectorHook video(0x10, HookedVideo);
    ConsoleWriteChar('a');
  }
  // Function 02h, row 2 and column 5 (0-based): the BIOS's cursor stays
  // where it was, as the handler did not pass the call on.
  EXPECT_EQ(g_hooked_calls, (std::vector<std::uint16_t>{0x0200, 0x0205}));
  EXPECT_EQ(BiosCursor(), std::make_pair(5, 3));
  // The console goes on from its own position, column 6, although the BIOS's cursor still stands
  // at 5; the b then brings the two together at 7.
  ConsoleWriteChar('b');
  EXPECT_EQ(BiosCursor(), std::make_pair(7, 3));
  EXPECT_EQ(h.VideoChar(5, 3), 'a');
  EXPECT_EQ(h.VideoChar(6, 3), 'b');
}

TEST_F(ConsoleTest, ControlCharacters) {
  ConsoleWindow(11, 3, 40, 10);
  ConsoleGotoXY(5, 2);
  ConsoleWrite("ab\b");
  EXPECT_EQ(Where(), std::make_pair(6, 2));
  // The window starts at column 11, so its column 6 is screen column 16, where the cursor now
  // stands on the b.
  EXPECT_EQ(h.VideoChar(16, 4), 'b');  // backspace does not erase
  ConsoleWrite("\r");
  EXPECT_EQ(Where(), std::make_pair(1, 2));
  ConsoleWrite("\b\b");
  EXPECT_EQ(Where(), std::make_pair(1, 2));  // not past the window's left edge
  const int beeps = h.world.Beeps();
  ConsoleWrite("\a");
  EXPECT_EQ(h.world.Beeps(), beeps + 1);
  EXPECT_EQ(Where(), std::make_pair(1, 2));
  // The bell takes no cell and does not move the cursor.
  EXPECT_EQ(h.VideoChar(11, 4), ' ');
  ConsoleWriteLine("xy");
  EXPECT_EQ(h.VideoChar(11, 4), 'x');
  EXPECT_EQ(Where(), std::make_pair(1, 3));
  // Other control bytes are glyphs of their own.
  ConsoleWrite(std::string("\x01\x1B\x00", 3));
  EXPECT_EQ(h.VideoChar(11, 5), '\x01');
  EXPECT_EQ(h.VideoChar(12, 5), '\x1B');
  // The string above is built with its length, as it would otherwise end at the NUL, which is to
  // be written like any other glyph.
  EXPECT_EQ(h.VideoChar(13, 5), '\0');
  EXPECT_EQ(Where(), std::make_pair(4, 3));
}

TEST_F(ConsoleTest, WrapAtTheRightEdgeOfAnInnerWindow) {
  ConsoleWindow(11, 3, 15, 4);
  ConsoleWrite("12345678");
  EXPECT_EQ(h.VideoRow(3).substr(10, 5), "12345");
  EXPECT_EQ(h.VideoRow(4).substr(10, 5), "678  ");
  EXPECT_EQ(h.VideoChar(16, 3), ' ');
  // The 0 lands in the window's last cell and scrolls at once: 12345 is lost and 67890 moves up.
  ConsoleWrite("90");  // fills row 4 and scrolls
  EXPECT_EQ(h.VideoRow(3).substr(10, 5), "67890");
  EXPECT_EQ(h.VideoRow(4).substr(10, 5), "     ");
  EXPECT_EQ(Where(), std::make_pair(1, 2));
}

TEST_F(ConsoleTest, ClearsUseTheCurrentAttributeAndStayInTheWindow) {
  FillPattern();
  ConsoleWindow(5, 5, 10, 7);
  ConsoleSetTextAttr(0x4F);
  ConsoleGotoXY(3, 2);
  ConsoleClearToEol();
  EXPECT_EQ(Where(), std::make_pair(3, 2));
  // These are columns 4 to 11. The cursor stands at screen column 7, so 7 to 10 are blanked and
  // column 11, just outside the window, keeps its F.
  EXPECT_EQ(h.VideoRow(6).substr(3, 8), "FFF    F");
  EXPECT_EQ(h.VideoAttr(7, 6), 0x4F);
  EXPECT_EQ(h.VideoAttr(6, 6), 0x15);
  ConsoleClearWindow();
  EXPECT_EQ(Where(), std::make_pair(1, 1));
  EXPECT_EQ(BiosCursor(), std::make_pair(5, 5));
  // Rows 4 and 8 border the window and have to keep their letters D and H.
  for (int row = 4; row <= 8; ++row) {
    const std::string expected =
        row >= 5 && row <= 7 ? std::string(6, ' ') : std::string(6, PatternChar(0, row));
    EXPECT_EQ(h.VideoRow(row).substr(4, 6), expected) << "row " << row;
  }
  EXPECT_EQ(h.VideoChar(4, 5), 'E');
  EXPECT_EQ(h.VideoChar(11, 5), 'E');
  EXPECT_EQ(h.VideoAttr(10, 7), 0x4F);
}

TEST_F(ConsoleTest, ColoursAndBlink) {
  struct Case {
    std::uint8_t start;
    bool foreground;
    std::uint8_t colour;
    std::uint8_t expected;
  };
  // For foreground 20 on 17h the low four bits give 4, the background 10h stays and 80h is added,
  // together 94h.
  const std::vector<Case> cases = {
      {0x17, true, 20, 0x94},  // 16 and up: the colour with the blink bit
      {0x94, true, 3, 0x13},   // below 16: blink cleared
      {0x00, true, 15, 0x0F}, {0x00, true, 31, 0x8F}, {0x1E, true, 0xFF, 0x9F},
      {0x8E, false, 9, 0x9E},  // background 9 AND 7; blink and foreground kept
      {0x7F, false, 0, 0x0F},
  };
  for (const Case& c : cases) {
    ConsoleSetTextAttr(c.start);
    if (c.foreground) {
      ConsoleSetForeground(c.colour);
    } else {
      ConsoleSetBackground(c.colour);
    }
    EXPECT_EQ(ConsoleTextAttr(), c.expected)
        << "start " << int{c.start} << (c.foreground ? " fg " : " bg ") << int{c.colour};
  }
  ConsoleSetTextAttr(0x2E);
  ConsoleWrite("q");
  EXPECT_EQ(h.VideoAttr(1, 1), 0x2E);
}

TEST_F(ConsoleTest, ExtendedKeysComeInTwoHalves) {
  h.world.PressExtended(0x3B);  // F1
  h.world.PressKey('a', 0x1E);
  h.world.PressKey(0, 0);  // Ctrl-Break
  ASSERT_TRUE(ConsoleKeyPressed());
  // An extended key is announced by a NUL, and the next read hands out its scan code.
  EXPECT_EQ(ConsoleReadKey(), '\0');
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), '\x3B');
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 'a');
  // Ctrl-Break, queued with character and scan code both 0, comes out as the single character 03h
  // and not as an extended key.
  EXPECT_EQ(ConsoleReadKey(), '\x03');
  EXPECT_FALSE(ConsoleKeyPressed());
}

TEST_F(ConsoleTest, KeyPressedDoesNotTakeTheKey) {
  h.world.PressKey('z', 0x2C);
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 'z');
  EXPECT_FALSE(ConsoleKeyPressed());
}

TEST_F(ConsoleTest, ReadKeyWaitsForALaterKey) {
  h.world.PressKey('k', 0x25, 3 * ScriptedWorld::kSecond);
  // Asking does not wait: the key is due only at three seconds.
  EXPECT_FALSE(ConsoleKeyPressed());
  // Reading does wait, and virtual time has moved on to the key's moment when it returns.
  EXPECT_EQ(ConsoleReadKey(), 'k');
  EXPECT_GE(h.world.NowUs(), 3 * ScriptedWorld::kSecond);
}

// A key script item: a character, or an extended key when character is 0.
struct Key {
  std::uint8_t character;
  std::uint8_t scan = 0;
};

// The scan code is the same for all characters and must not be 0, so that none of them is taken
// for Ctrl-Break.
std::vector<Key> Typed(const std::string& s) {
  std::vector<Key> keys;
  for (const char c : s) keys.push_back(Key{static_cast<std::uint8_t>(c), 0x10});
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ConsoleTest, ReadLineEditing) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string line;
  };
  // In the longest case 126 of the 130 characters are kept and the backspace takes one away,
  // leaving 125. Some literals are broken in two because a hex escape would otherwise swallow a
  // following c, a or b as another digit.
  const std::vector<Case> cases = {
      {"plain", Typed("Joe Sysop\r"), "Joe Sysop"},
      {"backspace", Typed("abx\bc\r"), "abc"},
      {"ctrl-s",
       Typed("abx\x13"
             "c\r"),
       "abc"},
      {"backspace on empty",
       Typed("\b\b\x13"
             "ab\r"),
       "ab"},
      {"escape",
       Typed("wrong\x1b"
             "right\r"),
       "right"},
      {"ctrl-a",
       Typed("wrong\x01"
             "right\r"),
       "right"},
      {"other controls ignored",
       Typed("a\x02\x07\t\x7f"
             "b\n\r"),
       "ab"},
      {"extended key ignored", Typed("a") + std::vector<Key>{{0, 0x3B}, {0, 0x48}} + Typed("b\r"),
       "ab"},
      {"ctrl-break ignored", Typed("a") + std::vector<Key>{{0, 0}} + Typed("b\r"), "ab"},
      {"high characters kept", Typed("\x84\xE1\r"), "\x84\xE1"},
      {"at most 126", Typed(std::string(130, 'x') + "\b\r"), std::string(125, 'x')},
      {"empty", Typed("\r"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty screen and the cursor at 1,1, since the whole echo is compared from
    // the first cell on.
    h.Start();
    for (const Key k : c.keys) h.world.PressKey(k.character, k.scan);
    ConsoleWrite("Name: ");
    EXPECT_EQ(ConsoleReadLine(), c.line);
    // The echo shows exactly the line after the prompt, and Enter ended it.
    const std::string shown = h.VideoRow(1) + h.VideoRow(2) + h.VideoRow(3);
    std::string expected = "Name: " + c.line;
    expected.resize(240, ' ');
    EXPECT_EQ(shown, expected);
    // The prompt takes 6 columns: with 125 characters the text ends in row 1 + 131 / 80 = 2, so
    // Enter leaves the cursor in row 3.
    const int end_row = 1 + static_cast<int>((6 + c.line.size()) / 80);
    EXPECT_EQ(Where(), std::make_pair(1, end_row + 1));
  }
}

TEST_F(ConsoleTest, ReadLineTakesBackAnEchoThatWrapped) {
  ConsoleGotoXY(79, 1);
  // The a and b fill columns 79 and 80, and the c falls on the next row. The second backspace
  // therefore has to cross back to the row above, which a plain \b written to the console does not
  // do.
  for (const char c : std::string("abc\b\b\r"))
    h.world.PressKey(static_cast<std::uint8_t>(c), 0x10);
  EXPECT_EQ(ConsoleReadLine(), "a");
  EXPECT_EQ(h.VideoChar(79, 1), 'a');
  EXPECT_EQ(h.VideoChar(80, 1), ' ');
  EXPECT_EQ(h.VideoChar(1, 2), ' ');
}

TEST_F(ConsoleTest, DelayWaitsInVirtualTime) {
  const std::int64_t before = h.world.NowUs();
  ConsoleDelay(2000);
  // The delay is in milliseconds and the clock in microseconds; up to a tenth of a second more is
  // accepted.
  EXPECT_GE(h.world.NowUs() - before, 2'000'000);
  EXPECT_LT(h.world.NowUs() - before, 2'100'000);
}

TEST_F(ConsoleTest, VideoModeSwitchResetsTheWindow) {
  EXPECT_EQ(ConsoleVideoMode(), 3);
  ConsoleWindow(10, 10, 20, 20);
  ConsoleSetTextAttr(0x1F);
  ConsoleWrite("text");
  // Setting the mode that is already active still clears the screen and opens the full window.
  ConsoleSetVideoMode(3);
  EXPECT_EQ(ConsoleWindowLeft(), 1);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWindowRight(), 80);
  EXPECT_EQ(ConsoleWindowBottom(), 25);
  EXPECT_EQ(Where(), std::make_pair(1, 1));
  EXPECT_EQ(h.VideoChar(10, 10), ' ');
  EXPECT_EQ(ConsoleVideoMode(), 3);
}

TEST(ConsoleMono, AMonochromePcReportsMode7) {
  DoorHarness h;
  // The profile has to be chosen before Start(), which brings the machine up with it.
  h.profile.video = pc::VideoAdapter::kMono;
  h.Start();
  EXPECT_EQ(ConsoleVideoMode(), 7);
}

TEST_F(ConsoleTest, TheScreenShownAtTheNextWaitHasTheCursor) {
  ConsoleGotoXY(30, 12);
  ConsoleWrite("seen");
  // The wait is what brings the screen to the world's view; the checks below read that view and
  // not video memory.
  ConsoleDelay(10);
  EXPECT_EQ(h.world.ScreenRow(11).substr(29, 4), "seen");
  // Four characters from column 30 leave the cursor at 34, which is 33 counted from 0.
  EXPECT_EQ(h.world.ShownCursor().column, 33);
  EXPECT_EQ(h.world.ShownCursor().row, 11);
}

}  // namespace
