// The session log as the sysop finds it on disk: the header of a new file,
// time-stamped lines, the cut at 255 characters and at an old end-of-file
// mark, the clock texts, and several nodes writing to one log at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/session.h"
#include "door/log.h"
#include "runtime/halt.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

pc::DateTime At(int year, int month, int day, int weekday, int hour, int minute, int second) {
  pc::DateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.weekday = weekday;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

std::string Separator() {
  return std::string("\xFA\xF9\xFE") + std::string(73, '\xC4') + "\xFE\xF9\xFA";
}

std::string Header(const std::string& date, const std::string& time) {
  return Separator() + "\r\n  KORVANE Software Log File\r\n  [Created " + date + " at " + time +
         "]\r\n" + Separator() + "\r\n\r\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  void Start(const pc::DateTime& t = At(2026, 3, 5, 4, 7, 4, 9)) {
    harness.world.SetStartTime(t);
    harness.Start();
  }
  DoorHarness harness;
};

TEST_F(LogTest, NewLogGetsHeaderOnceThenLines) {
  Start();
  WriteLogLine("First");
  WriteLogLine("");
  WriteLogLine("Third");
  EXPECT_EQ(harness.ReadFile("DoOR.LOG"),
            Header("05/03/26", "07:04") + "07:04:09 First\r\n07:04:09 \r\n07:04:09 Third\r\n");
}

TEST_F(LogTest, ExistingFileGetsNoHeader) {
  // Only existence is tested: an empty file stays headerless.
  harness.WriteFile("DoOR.LOG", "");
  Start();
  WriteLogLine("Hello");
  EXPECT_EQ(harness.ReadFile("DoOR.LOG"), "07:04:09 Hello\r\n");
}

TEST_F(LogTest, NewLinesReplaceAnOldEndOfFileMark) {
  harness.WriteFile("DoOR.LOG", "10:00:00 old\r\n\x1A\x1A\x1A");
  Start();
  WriteLogLine("new");
  EXPECT_EQ(harness.ReadFile("DoOR.LOG"), "10:00:00 old\r\n07:04:09 new\r\n");
}

TEST_F(LogTest, LineIsCutAt255Characters) {
  harness.WriteFile("DoOR.LOG", "");
  Start();
  WriteLogLine(std::string(300, 'x'));
  const std::string log = harness.ReadFile("DoOR.LOG");
  EXPECT_EQ(log, "07:04:09 " + std::string(255 - 9, 'x') + "\r\n");
}

TEST_F(LogTest, ClockTexts) {
  struct Case {
    pc::DateTime at;
    const char* date;
    const char* time;
    const char* clock;
    const char* weekday_date;
  };
  const Case cases[] = {
      {At(2026, 3, 5, 4, 7, 4, 9), "05/03/26", "07:04", "07:04:09", "Thursday 5/3/2026"},
      {At(1999, 12, 31, 5, 23, 59, 59), "31/12/99", "23:59", "23:59:59", "Friday 31/12/1999"},
      {At(2000, 1, 1, 6, 0, 0, 0), "01/01/00", "00:00", "00:00:00", "Saturday 1/1/2000"},
      {At(2031, 11, 16, 0, 12, 30, 5), "16/11/31", "12:30", "12:30:05", "Sunday 16/11/2031"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.world.SetStartTime(c.at);
    h.Start();
    EXPECT_EQ(DateText().str(), c.date);
    EXPECT_EQ(TimeText().str(), c.time);
    EXPECT_EQ(ClockText().str(), c.clock);
    EXPECT_EQ(WeekdayDateText().str(), c.weekday_date);
  }
}

TEST_F(LogTest, DisplayNameIsProperCased) {
  Start();
  DoorSession.UserFirstName = "JOHN";
  DoorSession.UserLastName = "O'BRIEN-SMITH";
  EXPECT_EQ(UserDisplayName().str(), "John O'brien-Smith");
}

TEST_F(LogTest, UnopenableLogEndsTheDoorWithItsMessage) {
  // A directory where the log should be can never be opened for appending.
  std::filesystem::create_directory(harness.dir() / "DoOR.LOG");
  harness.world.SetStartTime(At(2026, 3, 5, 4, 7, 4, 9));
  const int code = harness.Run([] {
    DoorSession.LocalMode = true;
    WriteLogLine("lost");
    FAIL() << "WriteLogLine returned";
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(harness.VideoRow(1).find("Error accessing file!"), std::string::npos);
  // About five seconds of retries, one millisecond apart.
  EXPECT_GE(harness.world.NowUs(), 5 * testing_support::ScriptedWorld::kSecond);
  EXPECT_LT(harness.world.NowUs(), 60 * testing_support::ScriptedWorld::kSecond);
}

TEST_F(LogTest, FailedWriteIsShownLocallyAndTheDoorGoesOn) {
  // A log on a full disk: it opens, but no line can be written.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", harness.dir() / "DoOR.LOG");
  Start();
  DoorSession.LocalMode = true;
  WriteLogLine("lost one");
  WriteLogLine("lost two");
  EXPECT_EQ(harness.VideoRow(1).substr(0, 23), "Error writing DoOR.LOG!");
  EXPECT_EQ(harness.VideoRow(2).substr(0, 23), "Error writing DoOR.LOG!");
  EXPECT_LT(harness.world.NowUs(), testing_support::ScriptedWorld::kSecond);
}

// Nodes sharing one directory start at once and log at full speed: the
// header is written once, at the top, and every line arrives whole.
TEST_F(LogTest, NodesWritingAtOnceNeverLoseOrMixLines) {
  Start();
  constexpr int kNodes = 4;
  constexpr int kLinesEach = 150;
  // The nodes wait at a starting gate so that they really start together.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int node = 1; node <= kNodes; ++node) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char go = 0;
      if (::read(gate[0], &go, 1) != 1) ::_exit(3);
      for (int i = 0; i < kLinesEach; ++i) {
        WriteLogLine("node " + std::to_string(node) + " line " + std::to_string(i) + " " +
                     std::string(60, static_cast<char>('a' + node)));
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ASSERT_EQ(::write(gate[1], std::string(kNodes, 'g').data(), kNodes), kNodes);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string log = harness.ReadFile("DoOR.LOG");
  ASSERT_EQ(log.rfind(Header("05/03/26", "07:04"), 0), 0u) << "the header opens the file";
  EXPECT_EQ(log.find("KORVANE", Header("05/03/26", "07:04").size()), std::string::npos)
      << "one header only";
  const std::vector<std::string> lines = Lines(log.substr(Header("05/03/26", "07:04").size()));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kNodes * kLinesEach));
  std::vector<int> next(kNodes + 1, 0);
  for (const std::string& line : lines) {
    int node = 0;
    int index = 0;
    // A node that had to retry its open a thousand times (a loaded machine)
    // stamps a later second: the stamp is a time, whichever second it is.
    ASSERT_EQ(std::sscanf(line.c_str(), "07:04:%*2d node %d line %d", &node, &index), 2) << line;
    ASSERT_EQ(line.substr(8), " node " + std::to_string(node) + " line " + std::to_string(index) +
                                  " " + std::string(60, static_cast<char>('a' + node)));
    EXPECT_EQ(index, next[static_cast<std::size_t>(node)]++);
  }
}

}  // namespace
