// The sysop's chat, seen on the local screen and, through an independent
// terminal emulator, on the caller's. A chat that is still open is looked at
// by letting the script run out while the chat waits for its next key.
#include <gtest/gtest.h>

#include <string>

#include "base/session.h"
#include "door/chat.h"
#include "door/input.h"
#include "door_io_support.h"
#include "localscreen/console.h"

namespace door_io_test {
namespace {

const std::string kHeader = " The SysOp wants to chat with you.       [ESC] to exit.";
const std::string kBlankRow(80, ' ');

std::string Padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

class Chat : public DoorIoTest {
 protected:
  // Runs the chat on the keys scripted so far and leaves it open on the
  // screen once they are used up.
  void ChatUntilTheKeysRunOut() {
    h.world.SetTimeLimitUs(h.world.NowUs() + 10 * kSecond);
    EXPECT_THROW(SysopChat(), testing_support::ScriptExhausted);
  }
  std::string Attrs(int row, int first, int last) {
    std::string a;
    for (int c = first; c <= last; ++c) a += static_cast<char>(h.VideoAttr(c, row));
    return a;
  }
};

TEST_F(Chat, BandAndTheSysopsFirstKeysInWhite) {
  h.world.TypeText("Hi");
  ChatUntilTheKeysRunOut();
  EXPECT_EQ(h.VideoRow(19), Padded(kHeader));
  EXPECT_EQ(Attrs(19, 1, 80), std::string(80, '\x1F'));
  EXPECT_EQ(h.VideoRow(20), Padded("\xAFHi"));
  EXPECT_EQ(Attrs(20, 1, 3), "\x0F\x0F\x0F");
  EXPECT_EQ(ConsoleWhereX(), 4);
  EXPECT_EQ(ConsoleWhereY(), 20);
}

TEST_F(Chat, EachSideTypesInItsColourOnBothScreens) {
  GoRemote();
  h.world.CallerSends("ab", 1 * kSecond);
  h.world.TypeText("cd", 2 * kSecond);
  h.world.CallerSends("e", 3 * kSecond);
  ChatUntilTheKeysRunOut();
  EXPECT_EQ(h.VideoRow(20), Padded("\xAF"
                                   "abcde"));
  EXPECT_EQ(Attrs(20, 2, 6), "\x0E\x0E\x0B\x0B\x0E");

  const testing_support::TerminalScreen caller = ReadCallerScreen(Sent());
  ASSERT_EQ(caller.text.size(), 25u);
  EXPECT_EQ(caller.text[18], Padded(kHeader));
  EXPECT_EQ(caller.text[19], Padded("\xAF"
                                    "abcde"));
  EXPECT_EQ(caller.At(1, 19).fg, "brown");  // yellow: bold brown
  EXPECT_TRUE(caller.At(1, 19).bold);
  EXPECT_EQ(caller.At(3, 19).fg, "cyan");
  EXPECT_TRUE(caller.At(3, 19).bold);
  EXPECT_EQ(caller.At(5, 19).fg, "brown");
  EXPECT_EQ(caller.cursor_x + 1, 7);
  EXPECT_EQ(caller.cursor_y + 1, 20);
}

TEST_F(Chat, WordPastTheWrapColumnMovesToTheNextLine) {
  GoRemote();
  h.world.CallerSends(std::string(70, 'x') + " abcdefgh");
  ChatUntilTheKeysRunOut();
  const std::string row20 = Padded("\xAF" + std::string(70, 'x') + " ");
  EXPECT_EQ(h.VideoRow(20), row20);
  EXPECT_EQ(h.VideoRow(21), Padded("abcdefgh"));
  const testing_support::TerminalScreen caller = ReadCallerScreen(Sent());
  EXPECT_EQ(caller.text[19], row20);
  EXPECT_EQ(caller.text[20], Padded("abcdefgh"));
}

TEST_F(Chat, WordWrapOnABlankedLocalScreen) {
  // The local cursor does not move back there; the caller's screen is the
  // same as ever and the chat goes on.
  GoRemote();
  DoorSession.LocalVideoOff = true;
  h.world.CallerSends(std::string(70, 'x') + " abcdefgh");
  ChatUntilTheKeysRunOut();
  const testing_support::TerminalScreen caller = ReadCallerScreen(Sent());
  EXPECT_EQ(caller.text[19], Padded("\xAF" + std::string(70, 'x') + " "));
  EXPECT_EQ(caller.text[20], Padded("abcdefgh"));
}

TEST_F(Chat, WordWithoutABlankIsBrokenAtColumn76) {
  h.world.TypeText(std::string(80, 'y'));
  ChatUntilTheKeysRunOut();
  EXPECT_EQ(h.VideoRow(20), Padded("\xAF" + std::string(74, 'y')));
  EXPECT_EQ(h.VideoRow(21), Padded(std::string(6, 'y')));
}

TEST_F(Chat, CarriedWordKeepsTheOldBlankColumn) {
  // After the carry, the new line has no blank of its own: at column 76 it
  // is rubbed out back to the old line's blank column and the whole word,
  // carried part included, moves on again.
  h.world.TypeText(std::string(70, 'x') + " abc" + std::string(72, 'd'));
  ChatUntilTheKeysRunOut();
  EXPECT_EQ(h.VideoRow(21), Padded("abc" + std::string(69, 'd')));
  EXPECT_EQ(h.VideoRow(22), Padded("abc" + std::string(72, 'd')));
}

TEST_F(Chat, EnterStartsAPromptedLineAndRow22ClearsTheRest) {
  h.world.TypeText("a\rb\rc\r");
  ChatUntilTheKeysRunOut();
  EXPECT_EQ(h.VideoRow(20), Padded("\xAF"
                                   "a"));
  EXPECT_EQ(h.VideoRow(21), Padded("\xAF"
                                   "b"));
  EXPECT_EQ(h.VideoRow(22), Padded("\xAF"
                                   "c"));
  EXPECT_EQ(h.VideoRow(23), Padded("\xAF"));
  EXPECT_EQ(h.VideoRow(24), kBlankRow);
}

TEST_F(Chat, EnterOnTheLastRowStartsTheBandOver) {
  // The caller's keys after the new band show in white until the sysop
  // types: the band's colours stand, and the source did not change.
  GoRemote();
  h.world.CallerSends("a\rb\rc\rd\re\rf", 1 * kSecond);
  h.world.TypeText("g", 2 * kSecond);
  ChatUntilTheKeysRunOut();
  EXPECT_EQ(h.VideoRow(19), Padded(kHeader));
  EXPECT_EQ(h.VideoRow(20), Padded("\xAF"
                                   "fg"));
  for (int row = 21; row <= 24; ++row) EXPECT_EQ(h.VideoRow(row), kBlankRow) << row;
  EXPECT_EQ(Attrs(20, 2, 3), "\x0F\x0B");

  const testing_support::TerminalScreen caller = ReadCallerScreen(Sent());
  EXPECT_EQ(caller.text[18], Padded(kHeader));
  EXPECT_EQ(caller.text[19], Padded("\xAF"
                                    "fg"));
  for (int row = 21; row <= 24; ++row) EXPECT_EQ(caller.text[row - 1], kBlankRow) << row;
}

TEST_F(Chat, BackspaceRubsOutOnBothSides) {
  GoRemote();
  h.world.CallerSends("ab\bc");
  ChatUntilTheKeysRunOut();
  EXPECT_EQ(h.VideoRow(20), Padded("\xAF"
                                   "ac"));
  EXPECT_NE(Sent().find("b\b \bc"), std::string::npos);
  EXPECT_EQ(ReadCallerScreen(Sent()).text[19], Padded("\xAF"
                                                      "ac"));
}

TEST_F(Chat, EscapeFromEitherSideIsEchoedAndClearsTheBand) {
  for (const bool remote_escape : {true, false}) {
    GoRemote();
    SCOPED_TRACE(remote_escape ? "caller" : "sysop");
    ConsoleGotoXY(1, 5);
    if (remote_escape) {
      h.world.CallerSends("hi\x1b", h.world.NowUs());
    } else {
      h.world.TypeText("hi\x1b", h.world.NowUs());
    }
    SysopChat();
    const std::string sent = Sent();
    EXPECT_NE(sent.find("hi\x1b\x1b[0m\x1b[19;1f\x1b[K"), std::string::npos);
    for (int row = 19; row <= 24; ++row) EXPECT_EQ(h.VideoRow(row), kBlankRow) << row;
    EXPECT_EQ(DoorSession.RemoteForeground, 7);
    EXPECT_EQ(DoorSession.RemoteBackground, 0);
  }
}

TEST_F(Chat, AltCStartsItOnceAndEndsWithCtrlC) {
  h.world.PressExtended(0x2E);  // Alt-C
  h.world.TypeText("h");
  h.world.PressExtended(0x2E);  // ignored inside the chat
  h.world.TypeText("i\x1bz");
  EXPECT_EQ(GetKey(), '\x03');
  EXPECT_FALSE(DoorSession.ChatActive);
  EXPECT_EQ(GetKey(), 'z');
}

}  // namespace
}  // namespace door_io_test
