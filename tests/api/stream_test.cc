// The C++ face of the door text stream: what an std::ostream written by
// door code puts on the screen (pipe codes as colours, however the text is
// cut into pieces; "\n" as a line end), and the line ReadLine takes from
// the keys typed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/session.h"
#include "comm/front.h"
#include "door/text_device.h"
#include "localscreen/console.h"
#include "quilbo/stream.h"
#include "runtime/halt.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.Start({"/L"});
    // A local session with an hour left, rows 1 to 24 for the text.
    DoorSession.LocalMode = true;
    DoorSession.TimeLimitMinutes = 60;
    DoorSession.StartHour = 10;
    DoorSession.StatusRedraw = false;
    ConsoleWindow(1, 1, 80, 24);
    DoorTextOpenOutput();
  }
  // The colour of the cell, as the PC's foreground number.
  int Foreground(int column, int row) const { return harness.VideoAttr(column, row) & 0x0F; }
  DoorHarness harness;
};

TEST_F(StreamTest, PipeCodesColourTheTextHoweverItIsCut) {
  std::ostream& out = quilbo::Out();
  // One code whole, one cut after its bar, one cut after its first digit.
  out << "|12R"
      << "|"
      << "10G|1"
      << "4Y" << std::flush;
  EXPECT_EQ(harness.VideoRow(1).substr(0, 4), "RGY ");
  EXPECT_EQ(Foreground(1, 1), 12);
  EXPECT_EQ(Foreground(2, 1), 10);
  EXPECT_EQ(Foreground(3, 1), 14);
}

TEST_F(StreamTest, WhatIsNoPipeCodeIsShownAsItIs) {
  struct Case {
    const char* written;
    const char* shown;
  };
  const Case cases[] = {
      {"|x9 a|", "|x9 a|"},    // no code, and a bar at the very end
      {"||07b", "|b"},         // a bar before a code
      {"|24c|B8", "|24c|B8"},  // out of range
      {"|1", "|1"},            // cut short by the flush
  };
  int row = 1;
  for (const Case& c : cases) {
    quilbo::Out() << c.written << "\n";
    const std::string shown = c.shown;
    EXPECT_EQ(harness.VideoRow(row).substr(0, shown.size() + 1), shown + " ") << c.written;
    ++row;
  }
}

TEST_F(StreamTest, LineEndsStartTheNextRowAndAFullBufferGoesOut) {
  quilbo::Out() << "ab\ncd\r\nef" << std::endl;
  EXPECT_EQ(harness.VideoRow(1).substr(0, 3), "ab ");
  EXPECT_EQ(harness.VideoRow(2).substr(0, 3), "cd ");
  EXPECT_EQ(harness.VideoRow(3).substr(0, 3), "ef ");
  // Without a flush, text longer than the buffer is on the screen already.
  quilbo::Out() << std::string(200, 'z');
  EXPECT_EQ(harness.VideoRow(4), std::string(80, 'z'));
  EXPECT_EQ(harness.VideoRow(6).substr(0, 1), " ");
  quilbo::Out() << std::flush;
  EXPECT_EQ(harness.VideoRow(6).substr(0, 41), std::string(40, 'z') + " ");
}

TEST_F(StreamTest, ReadLineEditsAndTakesNoControlCharacters) {
  struct Case {
    const char* typed;
    std::size_t max_length;
    const char* line;
  };
  const Case cases[] = {
      {"ab\bc\r", 60, "ac"},
      {"\b\x7Fok\r", 60, "ok"},             // Backspace and Delete on an empty line
      {"a\x1B[Ab\x1B[1;5Cc\r", 60, "abc"},  // cursor keys
      {"t\tab\x07\x1B\r", 60, "tab"},       // Tab, a bell, a lone Escape
      {"abcdef\r", 3, "abc"},               // no more than max_length
      {"abc\bd\r", 3, "abd"},               // room again after a Backspace
      {"|14hi\r", 60, "|14hi"},             // pipe codes are kept as typed
  };
  for (const Case& c : cases) {
    harness.world.TypeText(c.typed);
    EXPECT_EQ(quilbo::ReadLine(c.max_length), c.line) << c.typed;
  }
}

TEST_F(StreamTest, ReadLineEchoesWhatItTakes) {
  harness.world.TypeText("xy\bz\x1B[A\r");
  quilbo::ReadLine(10);
  quilbo::Out() << "next" << std::flush;
  EXPECT_EQ(harness.VideoRow(1).substr(0, 3), "xz ");
  EXPECT_EQ(harness.VideoRow(2).substr(0, 5), "next ");
}

TEST_F(StreamTest, TheEndOfTheDoorPassesThroughTheStream) {
  // A remote caller who is gone: the first byte sent ends the session.
  DoorSession.LocalMode = false;
  CommSelectInternal();
  CommOpen(1);
  CommSetRate(38400);
  harness.world.SetCarrier(false);
  bool halted = false;
  bool went_on = false;
  try {
    quilbo::Out() << "anyone there?" << std::flush;
    went_on = true;
  } catch (const runtime::HaltUnwind&) {
    halted = true;
  }
  EXPECT_TRUE(halted);
  EXPECT_FALSE(went_on);
  EXPECT_TRUE(DoorSession.CarrierLost);
  // The stream is whole again for the next session in the process.
  DoorSession.LocalMode = true;
  quilbo::Out() << "next" << std::flush;
  std::string screen;
  for (int row = 1; row <= 24; ++row) screen += harness.VideoRow(row);
  EXPECT_NE(screen.find("next"), std::string::npos) << screen;
}

}  // namespace
