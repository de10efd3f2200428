// A whole remote session for each way a BBS names the caller in the drop
// files most BBSes write today: the caller's name reaches the sysop's status
// line and the log. The caller hangs up at the prompt, so the status line is
// still on the screen when the door ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/session.h"
#include "config/control_file.h"
#include "tagline/tagline.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;
using testing_support::ScriptedWorld;

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

struct DropFileCase {
  const char* name;
  std::uint8_t kind;
  const char* file;
  std::string contents;
};

class DropFileSessionTest : public ::testing::TestWithParam<DropFileCase> {};

TEST_P(DropFileSessionTest, CallersNameShowsOnTheStatusLineAndInTheLog) {
  const DropFileCase& c = GetParam();
  DoorHarness harness;
  ControlRecord r = testing_support::TestControlRecord();
  r.DropFileKind = c.kind;
  r.StatusForeground = 15;
  r.MaxTimeMinutes = 90;
  r.ComPort = 0;
  harness.WriteControlFile(r);
  harness.WriteFile(c.file, c.contents);
  harness.WriteFile("TAGLINES.TAG", "Short and sweet.\r\n");
  for (int n = 1; n <= 10; ++n) {
    harness.WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS", "Press a key");
  }
  harness.world.HangUpAt(20 * ScriptedWorld::kSecond);

  ASSERT_EQ(harness.Run(RunTaglineDoor), 0);

  EXPECT_FALSE(DoorSession.LocalMode);
  EXPECT_EQ(harness.world.RateBps(), 19200);
  // The caller got the tagline before hanging up.
  EXPECT_NE(harness.world.Sent().find("weet."), std::string::npos);
  const std::string status = harness.VideoRow(25);
  EXPECT_EQ(status.rfind("Mary Baker", 0), 0u) << status;
  const std::string log = harness.ReadFile("DoOR.LOG");
  EXPECT_NE(log.find(" Mary Baker Entered The Door At "), std::string::npos) << log;
  EXPECT_NE(log.find(" User Mary Baker Dropped Carrier\r\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DropFileSessionTest,
    ::testing::Values(DropFileCase{"DoorSys", KindDoorSys, "DOOR.SYS",
                                   Lines({"COM1:",       "19200",    "8",    "1",      "19200",
                                          "Y",           "Y",        "Y",    "Y",      "MARY BAKER",
                                          "Springfield", "555",      "555",  "secret", "30",
                                          "12",          "01/01/99", "3600", "60",     "GR"})},
                      DropFileCase{"Door32Sys", KindDoor32Sys, "door32.sys",
                                   Lines({"2", "7", "19200", "Mystic 1.12", "42", "Mary Baker",
                                          "mbaker", "30", "60", "1", "3"})}),
    [](const ::testing::TestParamInfo<DropFileCase>& param) { return param.param.name; });

}  // namespace
