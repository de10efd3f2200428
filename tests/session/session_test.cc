// Whole door runs in-process on the scripted World: the real main block with
// a control file, tagline file, title screen and prompt files written into
// the run's directory. The tests look at what a sysop and a caller see: the
// local screen's cells, the bytes on the line and the lines of DoOR.LOG.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/session.h"
#include "config/control_file.h"
#include "door/text_helpers.h"
#include "tagline/tagline.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;
using testing_support::ScriptedWorld;

// Each test writes a door's files into a harness directory, scripts key presses at simulated times
// and then runs the whole door in one call. Nothing can be added while the door runs, so a script
// must also hold whatever ends the session, unless the door ends by itself on a time limit or a
// missing file. Afterwards the tests compare the final screen, the log and the simulated clock.
// Screen checks therefore see only what was left at the end. Times count microseconds from the
// start of the run.
constexpr std::int64_t kSecond = ScriptedWorld::kSecond;
constexpr std::int64_t kMs = 1000;

// Scan codes of the sysop's keys.
constexpr std::uint8_t kF1 = 0x3B;
constexpr std::uint8_t kAltC = 0x2E;
constexpr std::uint8_t kAltT = 0x14;
constexpr std::uint8_t kPgUp = 0x49;
constexpr std::uint8_t kPgDn = 0x51;

// The defaults describe a local logon with an hour to spend; a test changes only the fields it is
// about.
struct Control {
  std::uint8_t kind = KindLocalLogon;
  std::string sysop_first = "Jane";
  std::string sysop_last = "Doe";
  std::string bbs = "The Test Pit";
  std::uint16_t max_time = 60;
  std::uint8_t port = 1;
  bool fossil = false;
  std::int32_t locked_baud = 0;
};

// Starts from the shared test record, so fields that Control does not have keep that record's
// values.
std::string ControlBytes(const Control& c) {
  ControlRecord r = testing_support::TestControlRecord();
  r.SysopFirstName = c.sysop_first;
  r.SysopLastName = c.sysop_last;
  r.BbsName = c.bbs;
  r.DropFileKind = c.kind;
  r.UseFossil = c.fossil;
  r.LockedBaud = c.locked_baud;
  r.MaxTimeMinutes = c.max_time;
  r.ComPort = c.port;
  return testing_support::ControlFileBytes(r);
}

// The title screen of these runs, with a description record after its
// end-of-file mark that must never reach the caller.
const std::string kTitle =
    "\x1B[1;36mQUILBO TEST TITLE\x1B[0m\r\n\x1A"
    "SAUCE00 not for the caller";

class SessionTest : public ::testing::Test {
 protected:
  // All ten Enter files hold the same text, so no check depends on which of them the door shows.
  void WriteDoor(const Control& control = {}, const std::string& taglines = "Hi, Bob!\r\n") {
    harness.WriteFile("Door.Ctl", ControlBytes(control));
    harness.WriteFile("TAGLINES.TAG", taglines);
    harness.WriteFile("Prompts/Quilbo.ans", kTitle);
    for (int n = 1; n <= 10; ++n)
      harness.WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS", "Press a key");
  }

  // The lines of DoOR.LOG after its five header lines.
  std::vector<std::string> LogLines() const {
    const std::string log = harness.ReadFile("DoOR.LOG");
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Each pass takes the text up to the next CR LF and moves from past it. Text after the last CR
    // LF is not returned: "a\r\nb\r\nc" gives "a" and "b".
    for (std::size_t at = 0; (at = log.find("\r\n", from)) != std::string::npos; from = at + 2) {
      lines.push_back(log.substr(from, at - from));
    }
    // An ASSERT cannot be used in a function that returns a value, so the size is tested again
    // before the erase, which would otherwise run past the end of a short log.
    EXPECT_GE(lines.size(), 5u) << "the header";
    if (lines.size() >= 5) lines.erase(lines.begin(), lines.begin() + 5);
    return lines;
  }

  std::string Row(int row) const { return harness.VideoRow(row); }
  // Looks at one row at a time, the status row 25 included, so a text that runs over two rows is
  // not found.
  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Seconds of a log line's time stamp HH:MM:SS.
  static int Seconds(const std::string& line) {
    // "10:00:09" gives 36009. Only differences between stamps of the same day are meaningful.
    return std::stoi(line.substr(0, 2)) * 3600 + std::stoi(line.substr(3, 2)) * 60 +
           std::stoi(line.substr(6, 2));
  }

  // GoogleTest builds the fixture anew for each test, so every test begins with its own harness.
  // Tests that loop over cases make one for each case instead.
  DoorHarness harness;
};

// --- Local logon ---------------------------------------------------------

TEST_F(SessionTest, LocalLogonNamesTheCallerInTheLog) {
  struct Case {
    const char* typed;
    const char* name;
  };
  // The first blank parts the first name from the last. What follows is joined and cased as one
  // word, so "ann SMITH" becomes "Annsmith". An empty last name leaves the blank after "John", and
  // the log line then has two blanks before "Entered".
  const Case cases[] = {
      {"john smith\r", "John Smith"},
      {"\r", "Jane Doe"},               // an empty answer takes the sysop's name
      {"john\rsmith\r", "John Smith"},  // the second question asks for the last name
      {"john\r\r", "John "},            // which may stay empty
      {"MARY ann SMITH\r", "Mary Annsmith"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.WriteFile("Door.Ctl", ControlBytes({}));
    h.WriteFile("TAGLINES.TAG", "Hi, Bob!\r\n");
    h.world.TypeText(c.typed);
    // The key comes at 8 s, after the logon, and ends the prompt. The run stays within its first
    // minute, so both the entry and the exit line say 10:00.
    h.world.PressKey('q', 0x10, 8 * kSecond);
    EXPECT_EQ(h.Run(RunTaglineDoor, {"/L"}), 0) << c.typed;
    const std::string log = h.ReadFile("DoOR.LOG");
    EXPECT_NE(
        log.find(std::string(" ") + c.name + " Entered The Door At 10:00 Thursday 5/3/2026\r\n"),
        std::string::npos)
        << c.typed << "\n"
        << log;
    EXPECT_NE(
        log.find(std::string(" ") + c.name + " Exited The Door At 10:00 Thursday 5/3/2026\r\n"),
        std::string::npos)
        << c.typed;
  }
}

TEST_F(SessionTest, NormalRunLogsEntryAndExitAndSaysGoodbye) {
  WriteDoor();
  harness.world.TypeText("john smith\r");
  harness.world.PressKey('q', 0x10, 8 * kSecond);
  ASSERT_EQ(harness.Run(RunTaglineDoor, {"/L"}), 0);

  const std::vector<std::string> lines = LogLines();
  // The run starts and ends with a line that holds only a time stamp; the entry and exit lines
  // stand between them.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "10:00:00 ");
  EXPECT_EQ(lines[1], "10:00:00 John Smith Entered The Door At 10:00 Thursday 5/3/2026");
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex(R"(10:00:0[89] John Smith Exited The Door At 10:00 Thursday 5/3/2026)")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(10:00:1[01] )"))) << lines[3];
  // The farewell screen stays for 40 ticks before the last line.
  const int farewell = Seconds(lines[3]) - Seconds(lines[2]);
  // 40 ticks of the PC timer, at about 18.2 a second, last about 2.2 s, so stamps in whole seconds
  // differ by 2 or 3.
  EXPECT_GE(farewell, 2);
  EXPECT_LE(farewell, 3);

  // Farewell texts centred on rows 11 and 13 in class colours.
  const std::string thanks = "ThankYou For Using KORVANE Software Doors!";
  // The centred text fills 79 columns, so the 80th cell is left out of the comparison.
  EXPECT_EQ(Row(11).substr(0, 79), CenterText(thanks).str());
  EXPECT_EQ(Row(13).substr(0, 79), CenterText("Please Wait While The Test Pit Loads").str());
  // The text has 42 characters, so t is 40 - 21 = 19. The blank after "ThankYou" is then in column
  // 27 and the "!" in column 60.
  const int t = 40 - static_cast<int>(thanks.size()) / 2;  // column of the T
  EXPECT_EQ(harness.VideoAttr(t, 11), 0x08);               // capital
  EXPECT_EQ(harness.VideoAttr(t + 1, 11), 0x0F);           // small letter
  EXPECT_EQ(harness.VideoAttr(t + 8, 11), 0x0C);           // blank
  EXPECT_EQ(harness.VideoAttr(t + 41, 11), 0x0C);          // "!"
  // The status row is blanked at the very end.
  for (int column = 1; column <= 80; ++column) {
    // The blanked cells hold character 0, not a space, so a comparison with a row of spaces would
    // fail.
    EXPECT_EQ(harness.VideoChar(column, 25), '\0');
    EXPECT_EQ(harness.VideoAttr(column, 25), 0x01);
  }
}

TEST_F(SessionTest, MaintenanceModeAsksNothing) {
  for (const char* option : {"/H", "/F"}) {
    DoorHarness h;
    h.WriteFile("Door.Ctl", ControlBytes({}));
    h.WriteFile("TAGLINES.TAG", "Hi, Bob!\r\n");
    h.world.PressKey('q', 0x10, 8 * kSecond);
    EXPECT_EQ(h.Run(RunTaglineDoor, {option}), 0);
    // No name is typed here. The entry stamp of 10:00:00 shows that the door did not wait for one,
    // since the only key comes at 8 s.
    EXPECT_NE(h.ReadFile("DoOR.LOG").find("10:00:00 System Maintenance Entered The Door At 10:00"),
              std::string::npos)
        << option;
  }
}

// --- Files that are missing ------------------------------------------------

TEST_F(SessionTest, MissingTaglineFileIsReportedAndLogged) {
  WriteDoor();
  std::filesystem::remove(harness.dir() / "TAGLINES.TAG");
  harness.world.TypeText("john smith\r");
  ASSERT_EQ(harness.Run(RunTaglineDoor, {"/L"}), 0);
  EXPECT_TRUE(ScreenShows("Error : Cant Find TAGLINES.TAG Halting.... Please Inform The Sysop!"));
  EXPECT_GE(harness.world.Beeps(), 3);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "10:00:00 John Smith Entered The Door At 10:00 Thursday 5/3/2026");
  // The first 8 characters are the time stamp HH:MM:SS; the text is compared without it. There is
  // no exit line after the error.
  EXPECT_EQ(lines[2].substr(8), " Error Cant Find TAGLINES.TAG");
  EXPECT_GE(Seconds(lines[2]) - Seconds(lines[1]), 3);
}

TEST_F(SessionTest, ControlFileAndItsFallBack) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;  // control files present
    const char* shows;               // expected on the screen at the end
  };
  // With /M2 the door wants Door2.Ctl and falls back to zanbel.ctl. Door2.Ctl wins when both are
  // there, and it is the name reported when both are missing.
  const Case cases[] = {
      {{"/L"}, {}, "Configuration file, Door.Ctl, is missing!"},
      {{"/L", "/M2"}, {}, "Configuration file, Door2.Ctl, is missing!"},
      {{"/L", "/M2"}, {"zanbel.ctl"}, "Please Wait While Zanbel Land Loads"},
      {{"/L", "/M2"}, {"Door2.Ctl", "zanbel.ctl"}, "Please Wait While Second Node Loads"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    for (const std::string& f : c.files) {
      Control control;
      // The farewell screen shows the BBS name, so a different name in each file tells which one
      // was read.
      control.bbs = f == "zanbel.ctl" ? "Zanbel Land" : "Second Node";
      h.WriteFile(f, ControlBytes(control));
    }
    h.WriteFile("TAGLINES.TAG", "Hi, Bob!\r\n");
    h.world.TypeText("john smith\r");
    h.world.PressKey('q', 0x10, 8 * kSecond);
    EXPECT_EQ(h.Run(RunTaglineDoor, c.args), 0);
    bool shown = false;
    for (int row = 1; row <= 25; ++row)
      shown = shown || h.VideoRow(row).find(c.shows) != std::string::npos;
    EXPECT_TRUE(shown) << c.shows;
    // Without a control file the door ends before it creates a log.
    if (c.files.empty()) {
      EXPECT_FALSE(h.FileExists("DoOR.LOG"));
    }
  }
}

// --- Time ----------------------------------------------------------------

TEST_F(SessionTest, CallerIdleAtThePromptIsEndedWhenTheTimeIsUp) {
  Control control;
  // No key is scripted for the prompt, so only the two-minute limit can end this run.
  control.max_time = 2;
  WriteDoor(control);
  harness.world.TypeText("john smith\r");
  ASSERT_EQ(harness.Run(RunTaglineDoor, {"/L"}), 0);
  EXPECT_TRUE(DoorSession.TimeExpired);
  // Two whole minutes, then the next refresh ends the session.
  EXPECT_GE(harness.world.NowUs(), 120 * kSecond);
  EXPECT_LT(harness.world.NowUs(), 122 * kSecond);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u) << "no exit line after a time-out";

  // The tagline is still on row 17, centred and coloured by class.
  const std::string shown = CenterText("Hi, Bob!").str();
  EXPECT_EQ(Row(17).substr(0, 79), shown);
  // find counts from 0 and VideoAttr from column 1. With 35 blanks before the text, h is 36.
  const int h = static_cast<int>(shown.find('H')) + 1;
  const std::uint8_t attrs[] = {0x07, 0x08, 0x08, 0x08, 0x07, 0x08, 0x08, 0x09};
  // Only the low four bits, the foreground colour, are compared. The capitals H and B are 7, the
  // small letters, comma and blank 8, and the "!" 9.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(harness.VideoAttr(h + i, 17) & 0x0F, attrs[i]) << i;
}

TEST_F(SessionTest, NoTimeLeftEndsTheSessionAtEntry) {
  Control control;
  control.max_time = 0;
  WriteDoor(control);
  harness.world.TypeText("john smith\r");
  ASSERT_EQ(harness.Run(RunTaglineDoor, {"/L"}), 0);
  EXPECT_TRUE(DoorSession.TimeExpired);
  // The clock stops within 2 s, so the door did not wait at the prompt; the log has the opening
  // stamp and the entry line but no exit line.
  EXPECT_LT(harness.world.NowUs(), 2 * kSecond);
  EXPECT_EQ(LogLines().size(), 2u);
  EXPECT_FALSE(ScreenShows("QUILBO TEST TITLE"));
}

// --- Sysop keys at the prompt ---------------------------------------------

TEST_F(SessionTest, SysopKeysWorkAtThePromptAndAltTDropsTheCaller) {
  Control control;
  control.max_time = 30;
  WriteDoor(control);
  harness.world.TypeText("john smith\r");
  harness.world.PressExtended(kPgUp, 6 * kSecond);
  harness.world.PressExtended(kPgUp, 6500 * kMs);
  harness.world.PressExtended(kPgDn, 7 * kSecond);
  harness.world.PressExtended(kAltT, 8 * kSecond);
  ASSERT_EQ(harness.Run(RunTaglineDoor, {"/L"}), 0);

  EXPECT_TRUE(ScreenShows("The SysOp has Dropped You From The Game!, Buh Bye!"));
  const std::vector<std::string> lines = LogLines();
  // A caller dropped by the sysop gets the termination line in place of an exit line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(8), " Sysop Terminated Users Time In The Door");
  // 30 minutes, one started, plus 5 plus 5 minus 5.
  const std::string status = Row(25);
  EXPECT_EQ(status.substr(0, 10), "John Smith");
  EXPECT_EQ(status.substr(47, 9), "\xB3 Quilbo!");
  // The literal is split because a hex escape takes every hex digit that follows: in "\xB3F1" the
  // F and the 1 would become part of the number.
  EXPECT_EQ(status.substr(57, 9),
            "\xB3"
            "F1 Help\xB3");
  EXPECT_EQ(status.substr(66, 6), "LOCAL\xB3");
  // The limit ends up at 35:00, and about 8 s have gone when Alt-T arrives, which leaves some
  // 34:52. The last digit is left open because it depends on the latest refresh.
  EXPECT_TRUE(std::regex_match(status.substr(72, 5), std::regex(R"(34:5\d)"))) << status.substr(72);
}

TEST_F(SessionTest, F1ShowsTheHelpLineUntilPressedAgain) {
  const std::string help_start =
      " F1 Toggle \xB3 Alt C Chat \xB3 PgUp/PgDn \xF1"
      "5 Min\xB3 Alt T Twit \xB3 LOCAL \xB3";
  struct Case {
    int presses;
    bool help;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    DoorHarness h;
    h.WriteFile("Door.Ctl", ControlBytes({}));
    h.WriteFile("TAGLINES.TAG", "Hi, Bob!\r\n");
    h.world.TypeText("john smith\r");
    // A second press comes 300 ms after the first, at 6.3 s, and must bring the normal line back.
    for (int i = 0; i < c.presses; ++i) h.world.PressExtended(kF1, 6 * kSecond + i * 300 * kMs);
    // Alt-T ends the run with the status line still on row 25. An exit by key would blank that row
    // and leave nothing to compare.
    h.world.PressExtended(kAltT, 8 * kSecond);
    ASSERT_EQ(h.Run(RunTaglineDoor, {"/L"}), 0);
    const std::string status = h.VideoRow(25);
    if (c.help) {
      EXPECT_EQ(status.substr(0, help_start.size()), help_start);
    } else {
      EXPECT_EQ(status.substr(0, 10), "John Smith");
    }
  }
}

TEST_F(SessionTest, SysopChatWrapsWordsInTheBand) {
  WriteDoor();
  harness.world.TypeText("john smith\r");
  harness.world.PressExtended(kAltC, 6 * kSecond);
  const std::string words =
      "the quick brown fox jumps over the lazy dog and keeps on running far away ";
  // The chat opens at 6 s and the typing starts half a second later. The phrase is 74 characters
  // long, so two of them cannot fit on one row and must wrap.
  harness.world.TypeText(words + words, 6500 * kMs);
  harness.world.PressExtended(kAltT, 9 * kSecond);
  ASSERT_EQ(harness.Run(RunTaglineDoor, {"/L"}), 0);

  const std::string header = " The SysOp wants to chat with you.       [ESC] to exit.";
  EXPECT_EQ(Row(19).substr(0, header.size()), header);
  const std::string first = Row(20);
  const std::string second = Row(21);
  // The first row starts with a mark in its first cell, so the typed text begins at index 1.
  ASSERT_EQ(first[0], '\xAF');
  // The first line breaks at a blank before column 76 and the word that did
  // not fit starts the second line.
  const std::string typed = (words + words).substr(0, 120);
  // Because of that mark, the index of the last non-blank cell is also the length of the text. If
  // the row ends with "away", end is 73 and line1 is the first 73 characters typed.
  const std::size_t end = first.find_last_not_of(' ');
  ASSERT_LT(end, 75u);
  const std::string line1 = first.substr(1, end);
  EXPECT_EQ(typed.rfind(line1, 0), 0u) << first;
  const std::string rest = typed.substr(line1.size());
  // rest begins with the blank at which the line broke, and that blank is not carried over. After
  // "away" the second row must start with "the quick ", with no mark before it.
  const std::size_t word = rest.find_first_not_of(' ');
  EXPECT_EQ(second.substr(0, 10), rest.substr(word, 10)) << second;
  // The sysop types in white on black.
  EXPECT_EQ(harness.VideoAttr(2, 20), 0x0F);
}

// --- Local screen off --------------------------------------------------------

TEST_F(SessionTest, LocalVideoOffShowsOnlyTheNotice) {
  WriteDoor();
  harness.world.TypeText("john smith\r");
  harness.world.PressKey('q', 0x10, 8 * kSecond);
  ASSERT_EQ(harness.Run(RunTaglineDoor, {"/L", "/V"}), 0);
  EXPECT_EQ(Row(10).substr(35, 7), "Quilbo!");
  EXPECT_EQ(Row(12).substr(25, 29), "Local screen mode turned off.");
  EXPECT_FALSE(ScreenShows("ThankYou"));
  EXPECT_FALSE(ScreenShows("Hi, Bob!"));
  // 0x17 is light grey on blue. Row 5 has no text of the notice, so this checks that its colours
  // fill the screen around it too.
  EXPECT_EQ(harness.VideoAttr(1, 5), 0x17);
  // The log still has the whole run.
  EXPECT_EQ(LogLines().size(), 4u);
}

}  // namespace
