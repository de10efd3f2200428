// A whole remote session through each of the three serial drivers: the
// door's own UART driver, a resident FOSSIL and a resident DigiBoard driver.
// What the caller receives must not depend on which one serves the port.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/session.h"
#include "config/control_file.h"
#include "tagline/tagline.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;
using testing_support::ScriptedWorld;

// Each test runs once for each Driver listed at the end of the file. What the caller and the sysop
// do is scripted on harness.world first, because harness.Run plays the session through to its end.
// The tests then read the results: the global DoorSession, the bytes the caller was sent, the
// simulated clock and the log.
constexpr std::int64_t kSecond = ScriptedWorld::kSecond;

// With fossil and digi both false the door uses its own UART driver, and the row still has to give
// resident some value.
struct Driver {
  const char* name;
  bool fossil;
  bool digi;
  pc::Int14Driver resident;
};

void WriteDoor(DoorHarness& harness, const Driver& d) {
  harness.WriteDriverDoor(d.resident, d.fossil, d.digi);
}

// Drops the colour and erase sequences but keeps cursor moves, which end in "f". Colours change
// inside words, so the raw bytes seldom hold a readable phrase: "\x1B[1;30mi" becomes "i".
std::string Plain(const std::string& sent) {
  return std::regex_replace(sent, std::regex("\x1B\\[[0-9;]*[mfJK]"), "");
}

class DriverSessionTest : public ::testing::TestWithParam<Driver> {};

TEST_P(DriverSessionTest, RipCallerGetsTheWholeShowAndTheAnswerIsNoKey) {
  DoorHarness harness;
  WriteDoor(harness, GetParam());
  harness.world.CallerAnswers("\x1B[!", "RIPSCRIP015400");
  harness.world.CallerSends("q", 12 * kSecond);
  ASSERT_EQ(harness.Run(RunTaglineDoor), 0);
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsRip);
  EXPECT_EQ(harness.world.RateBps(), 38400);
  const std::string& sent = harness.world.Sent();
  EXPECT_EQ(sent.rfind("\x1B[0;30m\r\n\x1B[!\r\n", 0), 0u);
  // The tagline is typed on row 17, centred; the farewell follows the key.
  const std::size_t row17 = sent.find("\x1B[17;1f");
  ASSERT_NE(row17, std::string::npos);
  // 35 blanks, the 8 characters of the tagline and 36 blanks make a field of 79 columns.
  EXPECT_NE(
      Plain(sent.substr(row17)).find(std::string(35, ' ') + "Hi, Bob!" + std::string(36, ' ')),
      std::string::npos);
  EXPECT_NE(Plain(sent).find("ThankYou For Using KORVANE Software Doors!"), std::string::npos);
  // A letter of the answer taken as a key would end the prompt before the caller's own key at 12
  // s.
  EXPECT_GE(harness.world.NowUs(), 12 * kSecond) << "the RIP answer ended the prompt";
  EXPECT_NE(harness.ReadFile("DoOR.LOG").find(" John Smith Exited The Door At "),
            std::string::npos);
}

TEST_P(DriverSessionTest, HangUpWhileTheTaglineIsTypedEndsWithTheCarrierLine) {
  DoorHarness harness;
  WriteDoor(harness, GetParam());
  harness.world.HangUpOn("\x1B[17;1f");
  ASSERT_EQ(harness.Run(RunTaglineDoor), 0);
  EXPECT_TRUE(DoorSession.CarrierLost);
  const std::string log = harness.ReadFile("DoOR.LOG");
  const std::string last = " User John Smith Dropped Carrier\r\n";
  // Without this check a shorter log would make the unsigned subtraction below wrap round.
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
}

TEST_P(DriverSessionTest, SysopDropsTheCallerWithAltT) {
  DoorHarness harness;
  WriteDoor(harness, GetParam());
  harness.world.PressExtended(0x14, 9 * kSecond);  // Alt-T
  ASSERT_EQ(harness.Run(RunTaglineDoor), 0);
  EXPECT_NE(harness.ReadFile("DoOR.LOG").find(" Sysop Terminated Users Time In The Door\r\n"),
            std::string::npos);
  // The colour codes must go first, or this search would find nothing even if the farewell had
  // been sent.
  EXPECT_EQ(Plain(harness.world.Sent()).find("ThankYou For Using"), std::string::npos);
}

// The last argument builds the test names from Driver::name, so each name must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverSessionTest,
    ::testing::Values(Driver{"Internal", false, false, pc::Int14Driver::kFossil},
                      Driver{"Fossil", true, false, pc::Int14Driver::kFossil},
                      Driver{"DigiBoard", false, true, pc::Int14Driver::kDigi}),
    [](const ::testing::TestParamInfo<Driver>& param) { return param.param.name; });

}  // namespace
