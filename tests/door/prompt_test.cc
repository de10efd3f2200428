// The animated Enter prompt, played from real prompt files in the door's
// directory and watched on the local screen in the emulated PC's time.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/session.h"
#include "door/text_helpers.h"
#include "localscreen/console.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

constexpr std::int64_t kMs = 1000;

class PromptTest : public ::testing::Test {
 protected:
  // The same text in all ten prompt files, so that the random pick does not
  // matter.
  void WriteAllPrompts(const std::string& text) {
    for (int n = 1; n <= 10; ++n)
      harness.WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS", text);
  }
  void Start() {
    harness.Start({"/L"});
    DoorSession.LocalMode = true;
    DoorSession.TimeLimitOn = false;
  }
  DoorHarness harness;
};

TEST_F(PromptTest, FramesCycleOnOneLineUntilAKeyAndTheKeyStaysUnread) {
  WriteAllPrompts("one\r\ntwo\r\nthree\r\n");
  harness.world.PressKey('k', 0x25, 450 * kMs);
  Start();
  ShowEnterPrompt();
  // Frames at 0, 100, ... 400 ms: one two three one two.
  EXPECT_EQ(harness.VideoRow(2).substr(0, 7), " twoee ");
  EXPECT_EQ(harness.VideoRow(1).substr(0, 5), "     ");
  EXPECT_FALSE(DoorSession.LocalAnsiOn);
  ASSERT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 'k');
}

// A prompt file saved by a Linux editor has bare LF line ends: each line is
// still a frame of its own.
TEST_F(PromptTest, FramesOfAFileWithBareLfLineEnds) {
  WriteAllPrompts("one\ntwo\nthree\n");
  harness.world.PressKey('k', 0x25, 450 * kMs);
  Start();
  ShowEnterPrompt();
  EXPECT_EQ(harness.VideoRow(2).substr(0, 7), " twoee ");
  EXPECT_EQ(harness.VideoRow(3).substr(0, 5), "     ");
}

TEST_F(PromptTest, KeyAlreadyWaitingShowsTheFirstFrameOnce) {
  WriteAllPrompts("Only frame");
  harness.world.PressKey('x');
  Start();
  const std::int64_t before = harness.world.NowUs();
  ShowEnterPrompt();
  EXPECT_EQ(harness.VideoRow(2).substr(0, 11), " Only frame");
  EXPECT_GE(harness.world.NowUs() - before, 100 * kMs);
  EXPECT_LT(harness.world.NowUs() - before, 200 * kMs);
}

TEST_F(PromptTest, OnlyEighteenFramesAreKept) {
  std::string file;
  for (int i = 1; i <= 20; ++i)
    file += "F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  WriteAllPrompts(file);
  // Twenty frames are shown before the key: the nineteenth and twentieth
  // are the first two again.
  harness.world.PressKey('k', 0, 1950 * kMs);
  Start();
  ShowEnterPrompt();
  EXPECT_EQ(harness.VideoRow(2).substr(0, 4), " F02");
}

TEST_F(PromptTest, AnsiColoursOfTheFrameReachTheLocalScreen) {
  WriteAllPrompts("\x1B[1;33mHi\x1B[0;36m!");
  harness.world.PressKey('x');
  Start();
  ShowEnterPrompt();
  EXPECT_EQ(harness.VideoRow(2).substr(0, 4), " Hi!");
  EXPECT_EQ(harness.VideoAttr(2, 2), 0x0E);
  EXPECT_EQ(harness.VideoAttr(4, 2), 0x03);
}

TEST_F(PromptTest, EmptyPromptFileStillWaitsForTheKey) {
  WriteAllPrompts("");
  harness.world.PressKey('x', 0, 700 * kMs);
  Start();
  ShowEnterPrompt();
  EXPECT_GE(harness.world.NowUs(), 700 * kMs);
  EXPECT_TRUE(ConsoleKeyPressed());
}

TEST_F(PromptTest, MissingPromptFileWaitsForTheKeyAndTellsTheLog) {
  harness.world.PressKey('x', 0, 700 * kMs);
  Start();
  ShowEnterPrompt();
  EXPECT_GE(harness.world.NowUs(), 700 * kMs);
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_FALSE(DoorSession.LocalAnsiOn);
  const std::string log = harness.ReadFile("DoOR.LOG");
  EXPECT_NE(log.find(" Error Cant Find Prompts/Enter"), std::string::npos) << log;
}

TEST_F(PromptTest, AnyOfTheTenFilesCanBeChosen) {
  for (int n = 1; n <= 10; ++n)
    harness.WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS", "#" + std::to_string(n));
  Start();
  std::set<std::string> seen;
  for (int round = 0; round < 100 && seen.size() < 10; ++round) {
    harness.world.PressKey('x', 0, harness.world.NowUs() + (round % 7 + 1) * 130 * kMs);
    ShowEnterPrompt();
    ConsoleReadKey();
    const std::string row = harness.VideoRow(ConsoleWhereY());
    seen.insert(row.substr(1, row.find(' ', 1) - 1));
  }
  EXPECT_EQ(seen.size(), 10u);
}

}  // namespace
