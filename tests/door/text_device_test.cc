// The door text stream: what is written reaches the screens through the
// door's writer, in 128-byte pieces and at line ends; what is read comes
// from the local keyboard with echo and backspace editing.
#include <gtest/gtest.h>

#include <string>

#include "base/session.h"
#include "door/text_device.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

class TextDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.Start({"/L"});
    DoorSession.LocalMode = true;
  }
  DoorHarness harness;
};

TEST_F(TextDeviceTest, WrittenLineReachesTheScreenWithItsLineEnd) {
  DoorTextOpenOutput();
  DoorTextWriteLine("Hello, caller");
  DoorTextWrite("next");
  DoorTextFlush();
  EXPECT_EQ(harness.VideoRow(1).substr(0, 14), "Hello, caller ");
  EXPECT_EQ(harness.VideoRow(2).substr(0, 5), "next ");
}

TEST_F(TextDeviceTest, FullBufferIsSentBeforeAnyFlush) {
  DoorTextOpenOutput();
  DoorTextWrite(std::string(129, 'x'));
  // 128 characters left when the buffer filled; the 129th waits.
  EXPECT_EQ(harness.VideoRow(1), std::string(80, 'x'));
  EXPECT_EQ(harness.VideoRow(2).substr(0, 49), std::string(48, 'x') + " ");
  DoorTextFlush();
  EXPECT_EQ(harness.VideoRow(2).substr(0, 50), std::string(49, 'x') + " ");
}

TEST_F(TextDeviceTest, ReadLineEditsWithBackspaceAndStartsFreshEachTime) {
  harness.world.TypeText("ab\bc\rxy\r");
  DoorTextOpenInput();
  EXPECT_EQ(DoorTextReadLine(), "ac");
  EXPECT_EQ(DoorTextReadLine(), "xy");
  // Echoed on the local screen: the backspace erased the b.
  EXPECT_EQ(harness.VideoRow(1).substr(0, 3), "ac ");
  EXPECT_EQ(harness.VideoRow(2).substr(0, 3), "xy ");
}

TEST_F(TextDeviceTest, BackspaceAtTheStartRemovesNothingBeforeIt) {
  harness.world.TypeText("\b\bok\r");
  DoorTextOpenInput();
  EXPECT_EQ(DoorTextReadLine(), "ok");
}

TEST_F(TextDeviceTest, LongLineArrivesWholeAcrossPieces) {
  const std::string typed(130, 'q');
  harness.world.TypeText(typed + "\r");
  DoorTextOpenInput();
  EXPECT_EQ(DoorTextReadLine(), typed);
}

}  // namespace
