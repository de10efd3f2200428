// The writers to both screens: routing to the caller and to the three local
// paths, the pager, cursor moves and clears, and display files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/session.h"
#include "door/input.h"
#include "door/output.h"
#include "door_io_support.h"
#include "localscreen/console.h"
#include "pc/machine.h"

namespace door_io_test {
namespace {

// "L" and the line's number.
std::string Numbered(int n) { return std::string("L").append(std::to_string(n)); }
// What a sample display file holds: its own name in angle brackets.
std::string Marked(const std::string& name) { return std::string("<").append(name).append(">"); }

// --- Routing -----------------------------------------------------------------

TEST_F(DoorIoTest, TextReachesTheCallerAndTheLocalScreenAsItStands) {
  GoRemote();
  SendText("ab\x1b[31mc");
  SendLine("de");
  SendChar('f');
  // SendLine adds CR LF and SendText and SendChar add nothing, so "f" opens the second row on both
  // sides.
  EXPECT_EQ(Sent(), "ab\x1b[31mcde\r\nf");
  // Without the local ANSI emulator the escape shows as a character.
  EXPECT_EQ(Cells(1, 1, 11), "ab\x1b[31mcde ");
  EXPECT_EQ(Cells(2, 1, 2), "f ");
}

TEST_F(DoorIoTest, LocalAnsiRendersTheSequencesOfEveryWriter) {
  GoRemote();
  DoorSession.LocalAnsiOn = true;
  SendText("\x1b[1;33mab");
  // The sequence arrives one character per call, so the local interpreter has to keep its
  // half-read state between writes.
  SendChar('\x1b');
  SendChar('[');
  SendChar('3');
  SendChar('2');
  SendChar('m');
  SendLine("c");
  SendText("d");
  EXPECT_EQ(Sent(), "\x1b[1;33mab\x1b[32mc\r\nd");
  EXPECT_EQ(Cells(1, 1, 4), "abc ");
  // Yellow is 6 and bold adds 8, giving 0x0E. The later 32 changes only the colour, so bold
  // carries over and "c" gets 2 + 8 = 0x0A.
  EXPECT_EQ(h.VideoAttr(1, 1), 0x0E);
  EXPECT_EQ(h.VideoAttr(3, 1), 0x0A);
  EXPECT_EQ(h.VideoChar(1, 2), 'd');
}

TEST_F(DoorIoTest, BlankedLocalScreenOnlyMovesTheCursorColumn) {
  GoRemote();
  DoorSession.LocalVideoOff = true;
  ConsoleGotoXY(5, 3);
  SendText("abc");
  SendChar('d');
  // Column 5 plus three characters plus one gives 9: the cursor advances although nothing is
  // drawn.
  EXPECT_EQ(ConsoleWhereX(), 9);
  EXPECT_EQ(ConsoleWhereY(), 3);
  DoorSession.LinesSincePause = 5;
  SendLine("ef");
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 4);
  EXPECT_EQ(DoorSession.LinesSincePause, 5);  // the pager does not count it
  EXPECT_EQ(Sent(), "abcdef\r\n");
  EXPECT_EQ(h.VideoRow(3), std::string(80, ' '));
}

TEST_F(DoorIoTest, LocalSessionSendsNothing) {
  SendText("a");
  SendLine("b");
  SendChar('c');
  SendPipeText("|14d");
  ClearToEol();
  GotoXYBoth(3, 4);
  ClearScreen();
  EXPECT_EQ(h.world.Sent(), "");
}

TEST_F(DoorIoTest, TextsAreCutAt255Characters) {
  GoRemote();
  const std::string long_text(300, 'x');
  SendText(long_text);
  SendLine(long_text);
  // Each call is cut to 255 characters, 510 together. The line end is added after the cut, so a
  // full line still ends properly.
  EXPECT_EQ(Sent(), std::string(510, 'x') + "\r\n");
}

// --- Screen operations -------------------------------------------------------

TEST_F(DoorIoTest, CursorMovesAndClearsOnBothSides) {
  GoRemote();
  GotoXYBoth(1, 17);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 17);
  // A cursor move sets the pager's count to the target row, so the pager knows how much of the
  // screen is already used.
  EXPECT_EQ(DoorSession.LinesSincePause, 17);
  SendText("abcdef");
  GotoXYBoth(3, 17);
  ClearToEol();
  EXPECT_EQ(Cells(17, 1, 6), "ab    ");
  ClearRows(1, 5, 4);  // nothing: the rows run backwards
  // The caller's sequence carries the row first, the reverse of the argument order. The backward
  // ClearRows adds nothing to it.
  EXPECT_EQ(Sent(), "\x1b[17;1fabcdef\x1b[17;3f\x1b[K");
  h.world.ClearSent();
  ClearRows(2, 20, 21);
  // The first argument is the column. Rows 20 and 21 are both included, and each gets its own
  // cursor move before the erase.
  EXPECT_EQ(Sent(), "\x1b[20;2f\x1b[K\x1b[21;2f\x1b[K");
  ClearScreen();
  EXPECT_EQ(Sent().substr(Sent().size() - 4), "\x1b[2J");
  EXPECT_EQ(DoorSession.LinesSincePause, 1);
  EXPECT_EQ(Cells(17), std::string(80, ' '));
}

TEST_F(DoorIoTest, ClearingABlankedScreenShowsTheNoticeInStatusColours) {
  DoorSession.LocalVideoOff = true;
  DoorSession.DoorName = "Quilbo!";
  DoorSession.StatusForeground = 14;
  DoorSession.StatusBackground = 4;
  SendText("xyz");
  ClearScreen();
  EXPECT_EQ(Cells(10, 36, 42), "Quilbo!");
  EXPECT_EQ(Cells(12, 26, 54), "Local screen mode turned off.");
  // An attribute is background * 16 + foreground: 4 * 16 + 14 = 0x4E. The notice below keeps
  // background 4 with foreground 7, hence 0x47.
  EXPECT_EQ(h.VideoAttr(1, 1), 0x4E);    // cleared in the status colours
  EXPECT_EQ(h.VideoAttr(36, 10), 0x47);  // the notice in grey on them
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  // The grey of the notice does not last: the status foreground is the current colour again
  // afterwards.
  EXPECT_EQ(DoorSession.LocalForeground, 14);
}

// --- Pager -------------------------------------------------------------------

// The line numbers after which "<More>" came, for a run of lines.
std::vector<int> PausesAfter(const std::string& sent, int lines) {
  std::vector<int> pauses;
  for (int n = 1; n <= lines; ++n) {
    // The line end in the mark keeps numbers apart: "L2" followed by CR LF cannot match inside
    // "L23".
    const std::string mark = Numbered(n).append("\r\n<More>");
    if (sent.find(mark) != std::string::npos) pauses.push_back(n);
  }
  return pauses;
}

TEST_F(DoorIoTest, PagerPausesEvery23Lines) {
  GoRemote();
  DoorSession.PagerOn = true;
  h.world.CallerSends("xy");  // one key for each pause
  for (int n = 1; n <= 50; ++n) SendLine(Numbered(n));
  const std::string sent = Sent();
  EXPECT_EQ(PausesAfter(sent, 50), (std::vector<int>{23, 46}));
  // The caller keeps "<More>" until it is overwritten; only backspaces follow.
  EXPECT_NE(sent.find("L23\r\n<More>\b\b\b\b\b\bL24"), std::string::npos);
}

TEST_F(DoorIoTest, CursorMoveSetsThePagerCount) {
  GoRemote();
  DoorSession.PagerOn = true;
  h.world.CallerSends("x");
  GotoXYBoth(1, 19);
  for (int n = 1; n <= 6; ++n) SendLine(Numbered(n));
  // The move sets the count to 19, and five lines bring it to 24, where the pager stops.
  EXPECT_EQ(PausesAfter(Sent(), 6), (std::vector<int>{5}));
}

TEST_F(DoorIoTest, PagerOffCountsButNeverPauses) {
  GoRemote();
  for (int n = 1; n <= 30; ++n) SendLine(Numbered(n));
  EXPECT_EQ(Sent().find("<More>"), std::string::npos);
  // The count wraps even with the pager off: 23 lines take it from 1 to 24 and back to 1, and the
  // other seven make it 8.
  EXPECT_EQ(DoorSession.LinesSincePause, 8);
}

TEST_F(DoorIoTest, MorePromptIsWipedLocallyAndWaitsForAKey) {
  h.world.PressKey('q', 0, 3 * kSecond);
  ConsoleGotoXY(1, 5);
  SendText("ab");
  MorePrompt();
  // The key comes only at three seconds of emulated time, so reaching that time proves that the
  // prompt waited.
  EXPECT_GE(h.world.NowUs(), 3 * kSecond);
  // The six characters of the prompt stood in columns 3 to 8. They are blank again and the cursor
  // is back behind "ab".
  EXPECT_EQ(Cells(5, 1, 9), "ab       ");
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_FALSE(ConsoleKeyPressed());
}

// --- Display files -----------------------------------------------------------

struct ExtensionCase {
  std::uint8_t mode;
  std::vector<std::string> files;
  std::string shown;  // the file whose text shows; empty: the missing line
};

TEST_F(DoorIoTest, DisplayFileExtensionFollowsTheTerminal) {
  // Each row leaves out or adds candidates to pin the search order. RIP, for instance, takes .ANS
  // before .MUS and .MUS before .ASC, while ASCII passes over .ANS. A file named ERROR stands in
  // for a missing one, and the missing line shows only when that is absent too.
  const ExtensionCase cases[] = {
      {GraphicsAnsi, {"T.ANS", "T.ASC", "T"}, "T.ANS"},
      {GraphicsAnsi, {"T.ASC", "T"}, "T.ASC"},
      {GraphicsAnsi, {"T"}, "T"},
      {GraphicsRip, {"T.MUS", "T.ASC"}, "T.MUS"},
      {GraphicsRip, {"T.ASC", "T"}, "T.ASC"},
      {GraphicsRip, {"T.ANS", "T.MUS"}, "T.ANS"},
      {GraphicsAnsiMusic, {"T.ANS", "T.MUS"}, "T.MUS"},
      {GraphicsAscii, {"T.ANS", "T"}, "T"},
      {GraphicsAscii, {"T.ANS"}, ""},
      {GraphicsNone, {"T.ASC", "T"}, "T"},
      {0, {"T"}, "T"},
      {9, {"T.ANS", "T"}, "T"},
      {GraphicsAnsi, {"ERROR"}, "ERROR"},
      {GraphicsAnsi, {}, ""},
  };
  for (const ExtensionCase& c : cases) {
    for (const std::string& f : c.files) h.WriteFile(f, Marked(f));
    DoorSession.GraphicsMode = c.mode;
    ConsoleClearWindow();
    ShowDisplayFile("T");
    const std::string expected =
        c.shown.empty() ? "File T missing - please inform sysop" : Marked(c.shown);
    // One cell more than the text is compared, so that a longer text with the same start would
    // fail.
    EXPECT_EQ(Cells(1, 1, static_cast<int>(expected.size()) + 1), expected + " ")
        << "mode " << int(c.mode) << " expecting " << c.shown;
    EXPECT_FALSE(DoorSession.LocalAnsiOn);
    // The next case must not find this one's files, or a better match left behind would win.
    for (const std::string& f : c.files) std::filesystem::remove(h.dir() / f);
  }
}

TEST_F(DoorIoTest, DisplayFileNameWithADotIsTakenAsItStands) {
  h.WriteFile("PROMPTS.TXT", "plain");
  // A decoy: it would be chosen if the ANSI extension were added to a name that already has a dot.
  h.WriteFile("PROMPTS.TXT.ANS", "ansi");
  DoorSession.GraphicsMode = GraphicsAnsi;
  ShowDisplayFile("PROMPTS.TXT");
  EXPECT_EQ(Cells(1, 1, 6), "plain ");
  ConsoleClearWindow();
  ShowDisplayFile("NOSUCH.TXT");
  EXPECT_EQ(Cells(1, 1, 46), "File NOSUCH.TXT missing - please inform sysop ");
}

TEST_F(DoorIoTest, DisplayFileStopsAtTheEndMarkAndRestoresTheForeground) {
  GoRemote();
  h.WriteFile("S.ANS", "\x1b[1;32mab\r\ncd\x1a trailing record");
  DoorSession.GraphicsMode = GraphicsAnsi;
  // A value other than 7, so that the reset to the default foreground can be seen.
  DoorSession.RemoteForeground = 3;
  DoorSession.RemoteBackground = 1;
  ShowDisplayFile("S");
  // Sent byte for byte; then the default foreground, the background as the
  // file left it.
  EXPECT_EQ(Sent(), "\x1b[1;32mab\r\ncd\x1b[37m");
  EXPECT_EQ(DoorSession.RemoteForeground, 7);
  EXPECT_EQ(DoorSession.RemoteBackground, 1);
  // The local side rendered the sequences.
  EXPECT_EQ(Cells(1, 1, 3), "ab ");
  EXPECT_EQ(h.VideoAttr(1, 1), 0x0A);
  EXPECT_EQ(Cells(2, 1, 3), "cd ");
  EXPECT_FALSE(DoorSession.LocalAnsiOn);
}

TEST_F(DoorIoTest, DisplayFileKeepsALocalAnsiThatWasOn) {
  DoorSession.LocalAnsiOn = true;
  h.WriteFile("A.TXT", "x");
  ShowDisplayFile("A.TXT");
  EXPECT_TRUE(DoorSession.LocalAnsiOn);
  // The flag must survive the missing-file path as well as a normal display.
  ShowDisplayFile("MISSING.TXT");
  EXPECT_TRUE(DoorSession.LocalAnsiOn);
}

TEST_F(DoorIoTest, EitherSideStopsADisplayFile) {
  struct Case {
    bool caller;
    char key;
  };
  for (const Case c : {Case{true, '\x03'}, Case{true, '\x0B'}, Case{false, '\x0B'}}) {
    GoRemote();
    h.WriteFile("BIG.TXT", std::string(5000, 'z'));
    if (c.caller) {
      h.world.CallerSends(std::string(1, c.key));
      // Lets emulated time pass so that the caller's key can arrive before the display starts.
      pc::M().Delay(1);
    } else {
      h.world.PressKey(static_cast<std::uint8_t>(c.key));
    }
    DoorSession.RemoteForeground = 3;
    ShowDisplayFile("BIG.TXT");
    // Not a character of the file: the line end only, and the colour stays
    // as the file left it.
    EXPECT_EQ(Sent(), "\r\n");
    // A display that runs to its end would set this to 7; a stopped one leaves it alone.
    EXPECT_EQ(DoorSession.RemoteForeground, 3);
    EXPECT_FALSE(DoorSession.LocalAnsiOn);
    // The key that stops the display is used up and does not reach the next prompt.
    EXPECT_FALSE(KeyAvailable());
  }
}

TEST_F(DoorIoTest, ChatDuringADisplayStopsIt) {
  h.WriteFile("H.TXT", "abcdef");
  h.world.PressExtended(0x2E);  // Alt-C
  // Escape ends the chat that Alt-C opens, so that ShowDisplayFile can return.
  h.world.TypeText("\x1b");
  ShowDisplayFile("H.TXT");
  EXPECT_EQ(Cells(1, 1, 6), "      ");
  EXPECT_FALSE(DoorSession.ChatActive);
}

TEST_F(DoorIoTest, CtrlSHoldsTheDisplayUntilTheNextKey) {
  h.WriteFile("H.TXT", "abcdef");
  h.world.PressKey('\x13');
  h.world.PressKey('x', 0, 2 * kSecond);
  ShowDisplayFile("H.TXT");
  EXPECT_EQ(Cells(1, 1, 7), "abcdef ");
  EXPECT_GE(h.world.NowUs(), 2 * kSecond);
  // The upper bound shows that one key ends the hold for the whole rest of the file.
  EXPECT_LT(h.world.NowUs(), 3 * kSecond);
}

TEST_F(DoorIoTest, CtrlSTwiceHoldsEveryCharacterUntilAnotherKey) {
  h.WriteFile("H.TXT", "abcdef");
  h.world.PressKey('\x13');
  h.world.PressKey('\x13');
  // A Ctrl-S that ends a hold makes the next character wait again. The holds therefore end at 0,
  // 1, 2 and 3 seconds, and only the "x" lets the rest run through.
  h.world.PressKey('\x13', 0, 1 * kSecond);
  h.world.PressKey('\x13', 0, 2 * kSecond);
  h.world.PressKey('x', 0, 3 * kSecond);
  ShowDisplayFile("H.TXT");
  EXPECT_EQ(Cells(1, 1, 7), "abcdef ");
  EXPECT_GE(h.world.NowUs(), 3 * kSecond);
  EXPECT_LT(h.world.NowUs(), 4 * kSecond);
}

}  // namespace
}  // namespace door_io_test
