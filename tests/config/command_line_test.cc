// The door's slash options, and the help screen as the sysop sees it on the
// local screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/session.h"
#include "config/command_line.h"
#include "localscreen/console.h"
#include "runtime/args.h"
#include "testing/door_harness.h"

using testing_support::DoorHarness;
using namespace std::string_literals;

namespace {

// The state expected of the session after a parse. The defaults are what an empty command line
// gives, so each case changes only the fields its options touch.
struct Expect {
  // 0 after /L, 2 after /H or /F, and 1 when none of them is given.
  std::uint8_t mode = 1;
  std::string path;
  std::string suffix;
  // One byte wide, as is the port, so larger numbers keep their low eight bits: 300 - 256 = 44.
  std::uint8_t node = 1;
  std::uint8_t port = 0;
  std::int32_t locked = 0;
  bool ems = false;
  std::uint8_t rip = 0;
  bool video_off = false;
  bool network = false;
};

// Every case checks all ten fields, so an option that also disturbs a field it has no business
// with fails here too.
TEST(ParseCommandLine, Options) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(Expect&)> expect;
  };
  // A number may have blanks before it but not after it: "/N 7" is 7, "/N7 " is 0. Text that is no
  // number, or one too large for 32 bits as in /B99999999999, also gives 0, even for the node,
  // whose default is 1. When an option is repeated, or /L and /H meet, the last one wins. A path
  // is upper-cased and gets a closing backslash only if it lacks one, and a suffix keeps its first
  // two characters.
  const Case cases[] = {
      {{}, [](Expect&) {}},
      {{"/"}, [](Expect&) {}},
      {{"N5", "-N5", "x", ""}, [](Expect&) {}},  // no leading "/": ignored
      {{"/X", "/Z9", "/!"}, [](Expect&) {}},     // letters not in the table
      {{"/P"}, [](Expect& e) { e.path = "\\"; }},
      {{"/PC:\\RA"}, [](Expect& e) { e.path = "C:\\RA\\"; }},
      {{"/PC:\\RA\\"}, [](Expect& e) { e.path = "C:\\RA\\"; }},
      {{"/pc:\\ra\\node1"}, [](Expect& e) { e.path = "C:\\RA\\NODE1\\"; }},
      {{"/M123"}, [](Expect& e) { e.suffix = "12"; }},
      {{"/m2"}, [](Expect& e) { e.suffix = "2"; }},
      {{"/M"}, [](Expect&) {}},
      {{"/N300"}, [](Expect& e) { e.node = 44; }},
      {{"/Nx"}, [](Expect& e) { e.node = 0; }},
      {{"/N$A"}, [](Expect& e) { e.node = 10; }},
      {{"/n$a"}, [](Expect& e) { e.node = 10; }},  // upper-cased first, hex either way
      {{"/N 7"}, [](Expect& e) { e.node = 7; }},
      {{"/N7 "}, [](Expect& e) { e.node = 0; }},
      {{"/N5", "/N6"}, [](Expect& e) { e.node = 6; }},
      {{"/L"}, [](Expect& e) { e.mode = 0; }},
      {{"/l"}, [](Expect& e) { e.mode = 0; }},
      {{"/H"}, [](Expect& e) { e.mode = 2; }},
      {{"/F"}, [](Expect& e) { e.mode = 2; }},
      {{"/L", "/H"}, [](Expect& e) { e.mode = 2; }},
      {{"/H", "/L"}, [](Expect& e) { e.mode = 0; }},
      {{"/Lxyz"}, [](Expect& e) { e.mode = 0; }},
      {{"/B38400"}, [](Expect& e) { e.locked = 38400; }},
      {{"/B-1"}, [](Expect& e) { e.locked = -1; }},
      {{"/Bfast"}, [](Expect&) {}},
      {{"/B99999999999"}, [](Expect&) {}},
      {{"/C2"}, [](Expect& e) { e.port = 2; }},
      {{"/C258"}, [](Expect& e) { e.port = 2; }},
      {{"/E"}, [](Expect& e) { e.ems = true; }},
      {{"/R"}, [](Expect& e) { e.rip = 4; }},
      {{"/V"}, [](Expect& e) { e.video_off = true; }},
      {{"/W"}, [](Expect& e) { e.network = true; }},
      {{"/e", "/r", "/v", "/w", "/c3", "/n2", "/b2400", "/m7", "/pd:\\bbs", "/f"},
       [](Expect& e) {
         // Each of the ten fields leaves its default here, which shows that lower-case options
         // work side by side.
         e.ems = true;
         e.rip = 4;
         e.video_off = true;
         e.network = true;
         e.port = 3;
         e.node = 2;
         e.locked = 2400;
         e.suffix = "7";
         e.path = "D:\\BBS\\";
         e.mode = 2;
       }},
  };
  for (const Case& c : cases) {
    // The brackets make empty arguments and stray blanks visible in a failure message.
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    DoorHarness h;
    const int code = h.Run(
        [] {
          // What an earlier run of the parse may have left is reset.
          DoorSession.CommandLineMode = CommandLineLocal;
          // Stale values, so that a case without /P or /M passes only if the parse itself empties
          // both fields.
          DoorSession.DropFilePath = "OLD\\";
          DoorSession.ControlFileSuffix = "9";
          ParseCommandLine();
        },
        c.args);
    EXPECT_EQ(code, 0);
    Expect e;
    c.expect(e);
    const DoorSessionRecord& s = DoorSession;
    EXPECT_EQ(s.CommandLineMode, e.mode);
    EXPECT_EQ(s.DropFilePath, e.path);
    EXPECT_EQ(s.ControlFileSuffix, e.suffix);
    EXPECT_EQ(s.NodeNumber, e.node);
    EXPECT_EQ(s.ComPort, e.port);
    EXPECT_EQ(s.LockedBaud, e.locked);
    EXPECT_EQ(s.UseEms, e.ems);
    EXPECT_EQ(s.ForceRip, e.rip);
    EXPECT_EQ(s.LocalVideoOff, e.video_off);
    EXPECT_EQ(s.DosNetwork, e.network);
  }
}

// Compared with the screen character for character, in this order, so a change to the help text
// has to be made here as well.
const char* const kOptionLines[] = {
    " /E     - Use EMS For Extra Memory For Overlays",
    " /Bxxx  - Specify Locked Baud Rate (I.E. /B38400)",
    " /C     - Specify Comport Number.",
    " /H     - Specify Maintenance Mode 1.",
    " /F     - Specify Maintenance Mode 2.",
    " /L     - Local Mode",
    " /Nx    - Specify Node Number",
    " /Mx    - Specify Multiple CTL File Number",
    " /R     - Force RIP Graphics",
    " /Pyyy  - Specify Path To Drop File (I.E. /PC:\\RA)",
    " /V     - Turn Local Video Off (I.E. Local Blue Screen",
    " /W     - A Dos Only Network Is Present",
};

// VideoRow gives all 80 columns, so expected text is filled up with blanks. s must not be longer
// than 80: the subtraction is unsigned and would wrap to a huge count.
std::string Padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

// The help names the program by the name it was started with, whatever it
// is; with none known it says "quilbo".
TEST(CommandHelp, NamesTheProgramAsItWasStarted) {
  // Paths must appear just as given: "./td" is not shortened to "td".
  for (const std::string& name : {"/srv/bbs/doors/TAGDOOR"s, "./td"s, "quilbo"s, ""s}) {
    SCOPED_TRACE(name);
    DoorHarness h;
    const int code = h.Run(
        [&] {
          // Set inside the run, before the parse, because the arguments handed to Run carry no
          // program name.
          runtime::SetProgramArguments({"/?"}, name);
          ParseCommandLine();
        },
        {"/?"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(h.VideoRow(7), Padded("Commands for " + (name.empty() ? "quilbo"s : name)));
  }
}

// The help ends the program from inside ParseCommandLine: the line after the call is not reached,
// yet the exit code is 0. Options are handled from left to right, so /N5 counts while /N7 and /L
// come too late.
TEST(CommandHelp, ScreenAndEnd) {
  DoorHarness h;
  bool after_help = false;
  const int code = h.Run(
      [&] {
        DoorSession.ProgramTitle = "Quilbo Tagline Door v1.0";
        DoorSession.ProgramDescription = "Shows the caller a tagline";
        // Thirty lines overfill the screen, so the blank rows checked below prove that the help
        // clears old text first.
        for (int i = 0; i < 30; ++i) ConsoleWriteLine("left over from before");
        ParseCommandLine();
        after_help = true;
      },
      {"/N5", "/?", "/N7", "/L"});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after_help);
  EXPECT_EQ(DoorSession.NodeNumber, 5);                       // the options before /? were taken
  EXPECT_EQ(DoorSession.CommandLineMode, CommandLineNormal);  // and none after it

  // The rule is 79 characters of C4h, the horizontal line of code page 437, and leaves the last
  // column blank.
  const std::string rule = Padded(std::string(79, '\xC4'));
  EXPECT_EQ(h.VideoRow(1), rule);
  EXPECT_EQ(h.VideoAttr(1, 1), 0x0B);
  EXPECT_EQ(h.VideoRow(2), Padded("Quilbo Tagline Door v1.0"));
  EXPECT_EQ(h.VideoRow(3), Padded("Shows the caller a tagline"));
  EXPECT_NE(h.VideoRow(4), std::string(80, ' '));  // the maker's banner
  EXPECT_EQ(h.VideoRow(5), rule);
  EXPECT_EQ(h.VideoRow(6), std::string(80, ' '));
  // Only the presence of a name is checked here; its exact text is the business of the test above.
  EXPECT_EQ(h.VideoRow(7).substr(0, 13), "Commands for ");
  EXPECT_NE(h.VideoRow(7).substr(13, 1), " ");
  EXPECT_EQ(h.VideoRow(8), std::string(80, ' '));
  // The twelve option lines fill rows 9 to 20.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(h.VideoRow(9 + i), Padded(kOptionLines[i])) << "option line " << i + 1;
  for (int row = 21; row <= 25; ++row) EXPECT_EQ(h.VideoRow(row), std::string(80, ' ')) << row;
  // Two empty lines after the options, and the cursor below them.
  EXPECT_EQ(ConsoleWhereY(), 23);

  // The option lines in the local class colours.
  EXPECT_EQ(h.VideoAttr(1, 9), 0x0C);   // blank
  // VideoAttr takes the column first. In this row a capital is 08h, a small letter 0Fh, and blanks
  // and punctuation are 0Ch.
  EXPECT_EQ(h.VideoAttr(2, 9), 0x0C);   // "/"
  EXPECT_EQ(h.VideoAttr(3, 9), 0x08);   // "E"
  EXPECT_EQ(h.VideoAttr(9, 9), 0x0C);   // "-"
  EXPECT_EQ(h.VideoAttr(12, 9), 0x0F);  // "s" of "Use"
  EXPECT_EQ(h.VideoAttr(1, 2), 0x08);   // "Q" of the title
}

}  // namespace
