// A caller on the line: a DOOR.SYS session through the door's own UART
// driver on the scripted World. The RIP probe's exchange, loss of carrier
// during it, and the exact bytes of the caller's first screen.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "base/session.h"
#include "config/control_file.h"
#include "door/startup.h"
#include "door/text_device.h"
#include "tagline/tagline.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;
using testing_support::ScriptedWorld;

constexpr std::int64_t kSecond = ScriptedWorld::kSecond;

const std::string kTitle =
    "\x1B[1;36mQUILBO\x1B[0m\r\n\x1A"
    "SAUCE00 description";
const std::string kRipQuery = "\x1B[0;30m\r\n\x1B[!";

void WriteDoor(DoorHarness& harness, const std::string& graphics = "GR") {
  harness.WriteControlFile(testing_support::TestControlRecord());
  harness.WriteFile("DOOR.SYS", testing_support::DoorSysFile("JOHN SMITH", graphics));
  harness.WriteFile("TAGLINES.TAG", "Hi, Bob!\r\n");
  harness.WriteFile("Prompts/Quilbo.ans", kTitle);
  for (int n = 1; n <= 10; ++n)
    harness.WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS", "Press a key");
}

class RemoteTest : public ::testing::Test {
 protected:
  DoorHarness harness;
};

TEST_F(RemoteTest, CallerGetsTheFirstScreenByteForByte) {
  WriteDoor(harness);
  harness.world.CallerSends("q", 10 * kSecond);
  ASSERT_EQ(harness.Run(RunTaglineDoor), 0);
  EXPECT_EQ(harness.world.RateBps(), 38400);

  const std::string esc = "\x1B[";
  std::string expected = kRipQuery + "\r\n";
  expected += esc + "44m";                  // the status colours, 7 on 1
  expected += esc + "32;40m" + esc + "0m";  // the multitasker report's colours
  expected += esc + "2J";                   // the entry screen
  // The status line is local only, but its colour codes reach the caller.
  expected += esc + "1;34m" + esc + "30m" + esc + "34m" + esc + "37m" + esc + "0m" + esc + "1;34m" +
              esc + "31m" + esc + "34m";
  expected += kTitle.substr(0, kTitle.find('\x1A'));
  expected += esc + "0m";  // back to the default foreground
  expected += esc + "17;1f" + std::string(35, ' ') + "H" + esc + "1;30m" + "i, " + esc + "0m" +
              "B" + esc + "1;30m" + "ob" + esc + "34m" + "!" + std::string(36, ' ');
  expected += esc + "19;1f" + "\r\n" + "\r Press a key";
  const std::string& sent = harness.world.Sent();
  ASSERT_GE(sent.size(), expected.size());
  EXPECT_EQ(sent.substr(0, expected.size()), expected);
  EXPECT_EQ(sent.find("SAUCE00"), std::string::npos);
  // While the caller waits, only the frame is sent again, every 100 ms.
  const std::string frame = "\r Press a key";
  const std::size_t frames_from = expected.size() - frame.size();
  const std::size_t farewell = sent.find("\x1B[2J", frames_from);
  ASSERT_NE(farewell, std::string::npos);
  const std::string frames = sent.substr(frames_from, farewell - frames_from);
  ASSERT_EQ(frames.size() % frame.size(), 0u);
  for (std::size_t at = 0; at < frames.size(); at += frame.size())
    ASSERT_EQ(frames.substr(at, frame.size()), frame);
  EXPECT_GE(frames.size() / frame.size(), 30u);
  // The farewell follows; the log has the caller's proper-cased name.
  // The farewell comes one character at a time, a colour before each.
  const std::string plain = std::regex_replace(sent, std::regex("\x1B\\[[0-9;]*m"), "");
  EXPECT_NE(plain.find("ThankYou For Using KORVANE Software Doors!"), std::string::npos);
  EXPECT_NE(harness.ReadFile("DoOR.LOG").find(" John Smith Exited The Door At "),
            std::string::npos);
}

TEST(RipProbeTest, Answers) {
  struct Case {
    const char* name;
    std::string answer;  // empty: the terminal does not answer
    bool rip;
  };
  const Case cases[] = {
      {"full answer", "RIPSCRIP015400", true},
      {"three letters only", "RIP", true},
      {"no answer", "", false},
      {"other answer", "ANSI-TERMINAL1", false},
  };
  for (const Case& c : cases) {
    DoorHarness harness;
    WriteDoor(harness);
    if (!c.answer.empty()) harness.world.CallerAnswers("\x1B[!", c.answer);
    harness.world.CallerSends("q", 12 * kSecond);
    ASSERT_EQ(harness.Run(RunTaglineDoor), 0) << c.name;
    EXPECT_EQ(DoorSession.GraphicsMode, c.rip ? 5 : 3) << c.name;
    const std::string& sent = harness.world.Sent();
    ASSERT_EQ(sent.rfind(kRipQuery + "\r\n", 0), 0u) << c.name;
    // An ANSI caller starts in the status colours; a RIP caller does not.
    EXPECT_EQ(sent.compare(kRipQuery.size() + 2, 5, "\x1B[44m") == 0, !c.rip) << c.name;
    // The answer never reaches the door as keys: the prompt still waits
    // for the caller's own key at 12 s.
    EXPECT_GE(harness.world.NowUs(), 12 * kSecond) << c.name;
  }
}

TEST_F(RemoteTest, CarrierLostDuringTheRipProbeEndsTheSession) {
  WriteDoor(harness);
  harness.world.HangUpOn("\x1B[!");
  ASSERT_EQ(harness.Run(RunTaglineDoor), 0);
  EXPECT_TRUE(DoorSession.CarrierLost);
  bool shown = false;
  for (int row = 1; row <= 24; ++row) {
    shown = shown ||
            harness.VideoRow(row).find("Carrier Dropped, returning to BBS.") != std::string::npos;
  }
  EXPECT_TRUE(shown);
  const std::string log = harness.ReadFile("DoOR.LOG");
  EXPECT_NE(log.find(" User John Smith Dropped Carrier\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Entered The Door"), std::string::npos);
}

}  // namespace

namespace {

// What the caller receives between the move to row 17 and the move to row
// 19: the tagline with its colour codes.
std::string TaglineBytes(const std::string& sent) {
  const std::size_t from = sent.find("\x1B[17;1f");
  const std::size_t to = sent.find("\x1B[19;1f");
  if (from == std::string::npos || to == std::string::npos || to < from) return "<no tagline>";
  return sent.substr(from + 7, to - from - 7);
}

TEST(TaglineTest, TaglineFileShapesWhatIsTyped) {
  const std::string esc = "\x1B[";
  struct Case {
    const char* name;
    std::string file;
    std::string typed;
  };
  const Case cases[] = {
      {"empty file", "", std::string(79, ' ')},
      {"empty line", "\r\n", std::string(79, ' ')},
      {"one character class each", "aA:(+0.",
       std::string(36, ' ') + esc + "1;30m" + "a" + esc + "0m" + "A" + esc + "1;34m" + ":" + esc +
           "0;36m" + "(" + esc + "34m" + "+" + esc + "31m" + "0" + "." + std::string(36, ' ')},
      {"a full line", std::string(79, 'Z'), std::string(79, 'Z')},
      {"too long to centre", std::string(100, 'Z') + "\r\n", std::string(100, 'Z')},
      {"cut at 255", std::string(300, 'Z'), std::string(255, 'Z')},
      {"end-of-file mark",
       "\x1A"
       "Hidden\r\n",
       std::string(79, ' ')},
  };
  for (const Case& c : cases) {
    DoorHarness harness;
    WriteDoor(harness);
    harness.WriteFile("TAGLINES.TAG", c.file);
    harness.world.CallerSends("q", 20 * kSecond);
    ASSERT_EQ(harness.Run(RunTaglineDoor), 0) << c.name;
    EXPECT_EQ(TaglineBytes(harness.world.Sent()), c.typed) << c.name;
  }
}

TEST(TaglineTest, EveryLineCanBePickedTheEmptyOneToo) {
  std::set<std::string> picked;
  for (int second = 0; second < 40 && picked.size() < 3; ++second) {
    DoorHarness harness;
    pc::DateTime start;
    start.year = 2026;
    start.month = 3;
    start.day = 5;
    start.weekday = 4;
    start.hour = 9;
    start.minute = 17;
    start.second = second;
    harness.world.SetStartTime(start);
    WriteDoor(harness);
    harness.WriteFile("TAGLINES.TAG", "one\r\ntwo\r\n\r\n");
    harness.world.CallerSends("q", 20 * kSecond);
    ASSERT_EQ(harness.Run(RunTaglineDoor), 0);
    const std::string typed = TaglineBytes(harness.world.Sent());
    picked.insert(typed.find("one") != std::string::npos   ? "one"
                  : typed.find("two") != std::string::npos ? "two"
                  : typed == std::string(79, ' ')          ? ""
                                                           : typed);
  }
  EXPECT_EQ(picked, (std::set<std::string>{"one", "two", ""}));
}

}  // namespace

namespace {

TEST(TextDeviceRemoteTest, LineWrittenToTheStreamReachesTheCaller) {
  DoorHarness harness;
  WriteDoor(harness);
  ASSERT_EQ(harness.Run([] {
    StartSession();
    DoorTextWriteLine("Hello from the stream");
  }),
            0);
  const std::string& sent = harness.world.Sent();
  EXPECT_EQ(sent.substr(sent.size() - 23), "Hello from the stream\r\n");
  // The line just above the cursor (the cursor row counts from 0, VideoRow
  // from 1).
  EXPECT_NE(harness.VideoRow(harness.machine().Cursor().row).find("Hello from the stream"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(StartColoursTest, OnlyAnAnsiCallerStartsInTheStatusColours) {
  struct Case {
    const char* graphics;  // line 20 of DOOR.SYS
    bool probed;
    std::string after_probe;
  };
  const Case cases[] = {
      {"GR", true, "\x1B[44m"},    // ANSI: 7 on 1, the status colours
      {"NG", true, "\x1B[32m"},    // no colour first; the report's green follows
      {"RIP", false, "\x1B[32m"},  // a RIP caller is not asked again
  };
  for (const Case& c : cases) {
    DoorHarness harness;
    WriteDoor(harness, c.graphics);
    ASSERT_EQ(harness.Run([] { StartSession(); }), 0) << c.graphics;
    const std::string& sent = harness.world.Sent();
    const std::string probe = kRipQuery + "\r\n";
    EXPECT_EQ(sent.rfind(probe, 0) == 0, c.probed) << c.graphics;
    const std::string rest = c.probed ? sent.substr(probe.size()) : sent;
    EXPECT_EQ(rest.substr(0, c.after_probe.size()), c.after_probe) << c.graphics;
  }
}

}  // namespace
