// The door authors' test support: a main block run on the scripted machine
// from a script, and what the caller, the sysop's screen and the door
// directory show afterwards.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "quilbo/quilbo.h"
#include "quilbo/testing.h"

namespace {

using quilbo::testing::Outcome;
using quilbo::testing::RunScripted;
using quilbo::testing::Script;

// A small door: greets the caller, takes a line, logs it, ends.
void Greeter() {
  quilbo::StartSession();
  quilbo::Out() << "|14Hi " << quilbo::Session().first_name << "|07, say something: " << std::flush;
  const std::string line = quilbo::ReadLine(20);
  quilbo::WriteLogLine("said " + line);
  quilbo::Out() << "Bye";
  quilbo::Halt(0);
}

Script CallerScript() {
  Script script;
  script.files["DOOR.SYS"] = quilbo::testing::DoorSys("JOHN SMITH");
  return script;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(DoorScriptTest, TheCallersAnswersReachTheDoorAndItsOutputIsKept) {
  Script script = CallerScript();
  script.caller_answers = {{"say something", "hello\r"}};
  const Outcome outcome = RunScripted(Greeter, script);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(Contains(outcome.caller_received, "Hi John")) << outcome.caller_received;
  // The echo of the caller's line, and what was left in the stream at Halt.
  EXPECT_TRUE(Contains(outcome.caller_received, "hello\r\nBye")) << outcome.caller_received;
  std::string screen;
  for (const std::string& row : outcome.screen) screen += row + "\n";
  EXPECT_EQ(outcome.screen.size(), 25U);
  EXPECT_TRUE(Contains(screen, "Hi John, say something: hello")) << screen;
  ASSERT_EQ(outcome.files.count("DoOR.LOG"), 1U);
  EXPECT_TRUE(Contains(outcome.files.at("DoOR.LOG"), "said hello"));
  EXPECT_EQ(outcome.files.count("Door.Ctl"), 1U);
}

TEST(DoorScriptTest, ACallerWhoHangsUpEndsTheRunWhereTheDoorWaits) {
  Script script = CallerScript();
  script.caller_hangs_up_on = "say something";
  const Outcome outcome = RunScripted(Greeter, script);
  EXPECT_EQ(outcome.exit_code, 0);
  const std::string& log = outcome.files.at("DoOR.LOG");
  EXPECT_TRUE(Contains(log, "User John Smith Dropped Carrier")) << log;
  EXPECT_FALSE(Contains(log, "said")) << log;
}

TEST(DoorScriptTest, ALocalSessionTakesTheSysopsKeys) {
  Script script;
  script.door_sys = false;
  script.arguments = {"/L"};
  script.files["DOOR.SYS"] = quilbo::testing::DoorSys("NOT USED");
  // The local logon asks the sysop's name first; then the door's line.
  script.sysop_types = "Sam Sysop\rquiet\r";
  const Outcome outcome = RunScripted(Greeter, script);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(outcome.caller_received.empty());
  EXPECT_TRUE(Contains(outcome.files.at("DoOR.LOG"), "said quiet"));
}

TEST(DoorScriptTest, ADoorThatWaitsForAKeyNobodySendsEndsWhenTheTimeIsUp) {
  Script script = CallerScript();
  script.files["DOOR.SYS"] = quilbo::testing::DoorSys("JOHN SMITH", 5);
  const Outcome outcome = RunScripted(Greeter, script);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.files.count("DoOR.LOG"), 0U);
  EXPECT_TRUE(Contains(outcome.caller_received, "say something: "));
  // The next run in the process starts afresh.
  Script next = CallerScript();
  next.caller_answers = {{"say something", "again\r"}};
  EXPECT_TRUE(Contains(RunScripted(Greeter, next).files.at("DoOR.LOG"), "said again"));
}

}  // namespace
