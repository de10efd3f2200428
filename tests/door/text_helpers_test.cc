// The text helpers as their callers see them: centring, proper case, the
// tick wait in the emulated PC's time, the blanked status row in video
// memory, the class-coloured line and the error line on the local screen.
#include <gtest/gtest.h>

#include <string>

#include "base/session.h"
#include "door/text_helpers.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;
using testing_support::ScriptedWorld;

// The text functions are judged by the strings they return. The screen helpers and waits need a
// started DoorHarness: their output is read back from video memory, and their duration is the
// difference between two readings of the emulated microsecond clock, so no real time has to pass.
constexpr std::int64_t kTickUs = 54'925;  // 65536 / 1193180 s

TEST(CenterTextTest, CentresInSeventyNineColumns) {
  struct Case {
    std::string text;
    std::size_t before;
    std::size_t after;
  };
  // The left side gets half of the free columns, rounded down, and the right side the rest: "Hi"
  // leaves 77, so 38 before and 39 after.
  const Case cases[] = {
      {"", 39, 40},
      {"abc", 38, 38},
      {"Hi", 38, 39},
      {std::string(78, 'x'), 0, 1},
      {std::string(79, 'x'), 0, 0},
  };
  for (const Case& c : cases) {
    const std::string got = CenterText(c.text).str();
    EXPECT_EQ(got, std::string(c.before, ' ') + c.text + std::string(c.after, ' '))
        << c.text.size();
    EXPECT_EQ(got.size(), 79u);
  }
}

// From 80 characters on there is no room to pad, and the text is not cut to 79 either.
TEST(CenterTextTest, TooWideTextComesBackAsItIs) {
  for (std::size_t n : {80u, 120u, 255u}) {
    const std::string text(n, 'w');
    EXPECT_EQ(CenterText(text).str(), text);
  }
}

TEST(ProperCaseTest, RaisesLettersAfterBlanksDigitsAndPunctuation) {
  // The first letter and letters after a blank, digit, @, hyphen, full stop or comma are raised;
  // the others are lowered. An apostrophe does not raise, nor do characters beyond the letters,
  // such as [ or the byte 0x8E.
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"MARY-JANE", "Mary-Jane"},
      {"O'BRIEN", "O'brien"},
      {"3RD", "3Rd"},
      {"", ""},
      {"hello world", "Hello World"},
      {"A@B", "A@B"},
      {"X[Y", "X[y"},
      {"a.b,c", "A.B,C"},
      {"\x8E"
       "BC",
       "\x8E"
       "bc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ProperCase(in).str(), out) << in;
  EXPECT_EQ(LowerCase("ABC xyz 123 \x8E").str(), "abc xyz 123 \x8E");
}

TEST(NumberTextTest, DecimalWithoutPadding) {
  EXPECT_EQ(NumberText(0).str(), "0");
  EXPECT_EQ(NumberText(-5).str(), "-5");
  EXPECT_EQ(NumberText(2147483647).str(), "2147483647");
  // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
  // applied.
  EXPECT_EQ(NumberText(-2147483647 - 1).str(), "-2147483648");
  EXPECT_EQ(RepeatChar('x', 0).str(), "");
  EXPECT_EQ(RepeatChar('-', 255).str(), std::string(255, '-'));
}

class ScreenHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.Start({"/L"});
    DoorSession.LocalMode = true;
  }
  DoorHarness harness;
};

TEST_F(ScreenHelpersTest, WaitTicksCountsTimerTicks) {
  const std::int64_t before = harness.world.NowUs();
  // Zero and negative counts return at once, without using up even part of a tick.
  WaitTicks(0);
  WaitTicks(-3);
  EXPECT_EQ(harness.world.NowUs(), before);
  WaitTicks(40);
  const std::int64_t waited = harness.world.NowUs() - before;
  // One tick of slack either way, since the wait may begin in the middle of a tick.
  EXPECT_GE(waited, 39 * kTickUs);
  EXPECT_LE(waited, 41 * kTickUs);
}

TEST(WaitTicksMidnightTest, WaitAcrossMidnightLastsItsTicks) {
  DoorHarness harness;
  pc::DateTime late;
  late.year = 2026;
  late.month = 3;
  late.day = 5;
  late.weekday = 4;
  // Forty ticks last about 2.2 seconds, so a start one second before midnight makes the wait cross
  // the point where the PC's tick count returns to zero. A wait that only compared with a target
  // count could then hang or end early.
  late.hour = 23;
  late.minute = 59;
  late.second = 59;
  harness.world.SetStartTime(late);
  harness.Start({"/L"});
  const std::int64_t before = harness.world.NowUs();
  WaitTicks(40);
  const std::int64_t waited = harness.world.NowUs() - before;
  EXPECT_GE(waited, 39 * kTickUs);
  EXPECT_LE(waited, 41 * kTickUs);
}

TEST_F(ScreenHelpersTest, BlankStatusRowWritesOnlyRowTwentyFive) {
  std::uint8_t* video = harness.machine().VideoMemory();
  // Each cell is a character byte followed by its attribute byte, hence the step of two. Filling
  // everything first makes a stray write to row 24 visible.
  for (std::size_t i = 0; i < pc::Machine::kVideoBytes; i += 2) {
    video[i] = 'Z';
    video[i + 1] = 0x4E;
  }
  BlankStatusRow();
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(harness.VideoChar(column, 25), '\0') << column;
    EXPECT_EQ(harness.VideoAttr(column, 25), 0x01) << column;
    EXPECT_EQ(harness.VideoChar(column, 24), 'Z');
    EXPECT_EQ(harness.VideoAttr(column, 24), 0x4E);
  }
}

TEST_F(ScreenHelpersTest, ClassColoredLineColoursEachCharacter) {
  ShowClassColoredLine("Ab1:x Z;\x01#");
  // Capitals are dark grey; small letters, the colon, the semicolon and the control character
  // white; digits, the blank and # light red.
  const std::uint8_t expected[] = {0x08, 0x0F, 0x0C, 0x0F, 0x0F, 0x0C, 0x08, 0x0F, 0x0F, 0x0C};
  const std::string row = harness.VideoRow(1);
  EXPECT_EQ(row.substr(0, 10), std::string("Ab1:x Z;\x01#"));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(harness.VideoAttr(i + 1, 1), expected[i]) << i;
  // The line end follows: the next text starts on row 2.
  ShowClassColoredLine("");
  // The empty line before it used up row 2, so this one lands on row 3.
  ShowClassColoredLine("q");
  EXPECT_EQ(harness.VideoChar(1, 3), 'q');
}

TEST_F(ScreenHelpersTest, ErrorLineRingsThreeBellsAroundTheMessage) {
  const std::int64_t before = harness.world.NowUs();
  ShowErrorLine("Disk on fire");
  EXPECT_EQ(harness.VideoRow(1).substr(0, 20), "Error : Disk on fire");
  EXPECT_EQ(harness.world.Beeps(), 3);
  EXPECT_GE(harness.world.NowUs() - before, 600'000);
  // No line end: the cursor stays after the message.
  EXPECT_EQ(harness.machine().Cursor().row, 0);
  // The machine counts from zero: the 20 characters fill columns 0 to 19, and the cursor waits at
  // 20.
  EXPECT_EQ(harness.machine().Cursor().column, 20);
}

}  // namespace
