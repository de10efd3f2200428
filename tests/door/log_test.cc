// The session log as the sysop finds it on disk: the header of a new file,
// time-stamped lines, the cut at 255 characters and at an old end-of-file
// mark, control characters made visible, the clock texts, what the log
// refuses to write to, lines lost whole on a full disk, and several nodes
// writing to one log at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/session.h"
#include "door/log.h"
#include "door/output.h"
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
  for (std::size_t at = 0; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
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
  const std::string old = Header("01/03/26", "10:00") + "10:00:00 old\r\n";
  harness.WriteFile("DoOR.LOG", old + "\x1A\x1A\x1A");
  Start();
  WriteLogLine("new");
  EXPECT_EQ(harness.ReadFile("DoOR.LOG"), old + "07:04:09 new\r\n");
}

// A caller's name is the BBS's, and the BBS took it from the caller: escape
// sequences and other control characters in it must not reach the terminal
// of a sysop who types the log. Code page 437 letters and symbols stay.
TEST_F(LogTest, ControlCharactersAreWrittenVisibly) {
  struct Case {
    std::string message;
    std::string logged;
  };
  const Case cases[] = {
      {"\x1B]0;owned\x07 \x1B[2J", "^[]0;owned^G ^[[2J"},
      {"tab\there\r\nnew line", "tab^Ihere^M^Jnew line"},
      {std::string("nul\0end\x7F", 8), "nul^@end^?"},
      {"\x1A\x1F", "^Z^_"},
      // Code page 437: accented letters (81h, 82h, 9Bh is the cent sign),
      // box lines and blocks go in as they are.
      {"J\x81rgen Caf\x82 \x9B \xC4\xDB\xFE", "J\x81rgen Caf\x82 \x9B \xC4\xDB\xFE"},
  };
  std::string expected;
  harness.WriteFile("DoOR.LOG", "");
  Start();
  for (const Case& c : cases) {
    WriteLogLine(c.message);
    expected += "07:04:09 " + c.logged + "\r\n";
  }
  EXPECT_EQ(harness.ReadFile("DoOR.LOG"), expected);
  // The cut at 255 characters counts what is written.
  harness.WriteFile("DoOR.LOG", "");
  WriteLogLine(std::string(200, '\x07'));
  std::string bells;
  for (int i = 0; i < 123; ++i) bells += "^G";
  EXPECT_EQ(harness.ReadFile("DoOR.LOG"), "07:04:09 " + bells + "\r\n");
}

// What lies under the log's name decides whether the door may write there.
// A file the door may not append to takes the path of a log that cannot be
// opened: "Error accessing file!" after its tries, and the file unchanged.
struct LogTarget {
  const char* name;
  // Makes DoOR.LOG in dir (and whatever it points to); answers false when
  // this case cannot be made here.
  std::function<bool(const std::filesystem::path& dir)> make;
  bool written;
  const char* victim;  // a file whose bytes must stay as they were, or ""
};

void PrintTo(const LogTarget& target, std::ostream* os) { *os << target.name; }

const std::string kVictim = "precious data\r\n\x1A and more after the mark\r\n";

void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string ReadBytes(const std::filesystem::path& p) {
  std::string bytes;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

bool SymlinkOwnedBy(const std::filesystem::path& target, const std::filesystem::path& link,
                    uid_t uid) {
  std::filesystem::create_symlink(target, link);
  if (uid == ::geteuid()) return true;
  return ::lchown(link.c_str(), uid, static_cast<gid_t>(-1)) == 0;
}

class LogTargetTest : public ::testing::TestWithParam<LogTarget> {};

TEST_P(LogTargetTest, TheLogIsWrittenOnlyWhereItMayBe) {
  const LogTarget& c = GetParam();
  DoorHarness h;
  const std::filesystem::path log = h.dir() / "DoOR.LOG";
  if (!c.make(h.dir())) GTEST_SKIP() << "this case needs root";
  h.world.SetStartTime(At(2026, 3, 5, 4, 7, 4, 9));
  const int code = h.Run([] {
    DoorSession.LocalMode = true;
    WriteLogLine("a line");
  });
  EXPECT_EQ(code, 0);
  const bool refused = h.VideoRow(1).find("Error accessing file!") != std::string::npos;
  EXPECT_EQ(refused, !c.written) << h.VideoRow(1);
  if (c.written) {
    EXPECT_NE(ReadBytes(log).find("07:04:09 a line\r\n"), std::string::npos) << ReadBytes(log);
  }
  if (*c.victim != '\0') {
    EXPECT_EQ(ReadBytes(h.dir() / c.victim), kVictim);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LogTargetTest,
    ::testing::Values(
        // Another user's link: whoever may write the door's directory could
        // otherwise make the door cut and append to any file of the BBS's.
        LogTarget{"OtherUsersLink",
                  [](const std::filesystem::path& d) {
                    WriteBytes(d / "victim", kVictim);
                    return ::geteuid() == 0 && SymlinkOwnedBy(d / "victim", d / "DoOR.LOG", 65534);
                  },
                  false, "victim"},
        LogTarget{"OtherUsersDanglingLink",
                  [](const std::filesystem::path& d) {
                    return ::geteuid() == 0 &&
                           SymlinkOwnedBy(d / "nowhere" / "log", d / "DoOR.LOG", 65534);
                  },
                  false, ""},
        // The door's own user links nodes' logs to one file.
        LogTarget{"OwnLinkToALog",
                  [](const std::filesystem::path& d) {
                    WriteBytes(d / "shared.log", Header("01/03/26", "10:00") + "\x1A");
                    return SymlinkOwnedBy("shared.log", d / "DoOR.LOG", ::geteuid());
                  },
                  true, ""},
        // The end-of-file mark is cut only in a file that is a log.
        LogTarget{"OwnLinkToAnotherFileWithAMark",
                  [](const std::filesystem::path& d) {
                    WriteBytes(d / "victim", kVictim);
                    return SymlinkOwnedBy(d / "victim", d / "DoOR.LOG", ::geteuid());
                  },
                  false, "victim"},
        LogTarget{"FileWithAMarkButNoHeader",
                  [](const std::filesystem::path& d) {
                    WriteBytes(d / "DoOR.LOG", kVictim);
                    return true;
                  },
                  false, "DoOR.LOG"},
        LogTarget{"FileWithoutHeaderOrMark",
                  [](const std::filesystem::path& d) {
                    WriteBytes(d / "DoOR.LOG", "10:00:00 old\r\n");
                    return true;
                  },
                  true, ""},
        // Only ever a regular file: a FIFO or a device is no log.
        LogTarget{"Fifo",
                  [](const std::filesystem::path& d) {
                    return ::mkfifo((d / "DoOR.LOG").c_str(), 0666) == 0;
                  },
                  false, ""},
        LogTarget{"OwnLinkToADevice",
                  [](const std::filesystem::path& d) {
                    return SymlinkOwnedBy("/dev/null", d / "DoOR.LOG", ::geteuid());
                  },
                  false, ""}),
    [](const ::testing::TestParamInfo<LogTarget>& param) { return std::string(param.param.name); });

// The file size limit (RLIMIT_FSIZE) set to size plus room bytes, with
// SIGXFSZ ignored as the program ignores it, while body runs.
void WithFileSizeLimit(std::uintmax_t size, std::uintmax_t room,
                       const std::function<void()>& body) {
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = static_cast<rlim_t>(size + room);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  body();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &saved, nullptr);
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

// A log that has reached the file size limit, or is on a full disk: it
// opens, but a line does not fit. The line is lost whole, never in part,
// and the door goes on.
TEST_F(LogTest, FailedWriteIsShownLocallyAndTheDoorGoesOn) {
  const std::string old = Header("01/03/26", "10:00") + "10:00:00 old\r\n";
  struct Case {
    std::uintmax_t room;
    std::string added;  // what the log holds after old
    int errors;         // lines "Error writing DoOR.LOG!" on the local screen
  };
  // "07:04:09 \r\n" takes 11 bytes, "07:04:09 lost one\r\n" 19.
  const Case cases[] = {
      {0, "", 3},
      {5, "", 3},
      {11, "07:04:09 \r\n", 2},
      {20, "07:04:09 \r\n", 2},
      {30, "07:04:09 \r\n07:04:09 lost one\r\n", 1},
  };
  Start();
  DoorSession.LocalMode = true;
  for (const Case& c : cases) {
    harness.WriteFile("DoOR.LOG", old);
    ClearScreen();
    WithFileSizeLimit(old.size(), c.room, [] {
      WriteLogLine("");
      WriteLogLine("lost one");
      WriteLogLine("and lost two");
    });
    EXPECT_EQ(harness.ReadFile("DoOR.LOG"), old + c.added) << "room " << c.room;
    int errors = 0;
    for (int row = 1; row <= 3; ++row) {
      if (harness.VideoRow(row).substr(0, 23) == "Error writing DoOR.LOG!") ++errors;
    }
    EXPECT_EQ(errors, c.errors) << "room " << c.room;
  }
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
