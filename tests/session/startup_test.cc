// Start-up as the sysop and the caller see it: which multitasker and driver
// the report names, the messages of a port that does not open, the rate the
// port is opened at, and RIP forced only for a local session.
#include <gtest/gtest.h>

#include <string>

#include "base/session.h"
#include "config/control_file.h"
#include "door/startup.h"
#include "runtime/halt.h"
#include "tagline/tagline.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;
using testing_support::ScriptedWorld;

constexpr std::int64_t kSecond = ScriptedWorld::kSecond;

// The defaults describe a DOOR.SYS caller on COM1 through the internal driver with no locked rate,
// so a test sets only the fields it is about.
struct DoorSetup {
  std::uint8_t kind = KindDoorSys;
  bool fossil = false;
  bool digi = false;
  std::int32_t locked_baud = 0;
  std::string port_line = "COM1:";
};

// Puts the control file, the drop file and one tagline into the door directory, and has to come
// before h.Run. DOOR.SYS is written whatever s.kind says; a test of another kind adds its own drop
// file afterwards.
void WriteDoor(DoorHarness& h, const DoorSetup& s) {
  ControlRecord r = testing_support::TestControlRecord();
  r.DropFileKind = s.kind;
  r.UseFossil = s.fossil;
  r.UseDigiBoard = s.digi;
  r.LockedBaud = s.locked_baud;
  h.WriteControlFile(r);
  std::string door_sys;
  // The door finds each value by its line number, so the position matters: port on 1, rate on 5,
  // name on 10, minutes on 19, graphics on 20. The remaining lines hold "0" to keep the count
  // right.
  for (int line = 1; line <= 20; ++line) {
    door_sys += line == 1    ? s.port_line
                : line == 5  ? "38400"
                : line == 10 ? "JOHN SMITH"
                : line == 19 ? "45"
                : line == 20 ? "GR"
                             : "0";
    door_sys += "\r\n";
  }
  h.WriteFile("DOOR.SYS", door_sys);
  h.WriteFile("TAGLINES.TAG", "Hi, Bob!\r\n");
}

// Looks for text within single rows from the top down, so a message that wraps onto a second row
// is not found whole. On a miss attr keeps what the caller put in it.
bool Shows(const DoorHarness& h, const std::string& text, std::uint8_t* attr = nullptr) {
  for (int row = 1; row <= 25; ++row) {
    const std::size_t at = h.VideoRow(row).find(text);
    if (at != std::string::npos) {
      // find counts from 0 and the screen from 1: a match at the start of a row has at == 0 and
      // its colour is read at column 1.
      if (attr) *attr = h.VideoAttr(static_cast<int>(at) + 1, row);
      return true;
    }
  }
  return false;
}

// Taken while the session is still running, because the exit handler closes the port and
// DoorSession.PortOpen is false afterwards. When StartSession does not return, the value of an
// earlier run stays here.
bool port_open_after_start = false;
void OnlyStart() {
  StartSession();
  port_open_after_start = DoorSession.PortOpen;
}

TEST(StartupTest, MultitaskerReportNamesWhatAnswered) {
  struct Case {
    pc::Multitasker multitasker;
    // The version DOS reports and the true one are set apart because they can differ: the Windows
    // NT row has 5.0 and 5.50.
    int dos_major, dos_minor, true_major, true_minor;
    std::vector<std::string> args;
    const char* line;
  };
  // The last three rows have no multitasker, so the version and the switches decide: 6.22 gives
  // the plain DOS line, 6.22 with /W the network line, and 3.30 the line for nothing detected.
  const Case cases[] = {
      {pc::Multitasker::kDesqview, 6, 22, 6, 22, {"/L"}, "DESQview Detected"},
      {pc::Multitasker::kWindows,
       6,
       22,
       6,
       22,
       {"/L"},
       "Windows 3.XX / Windows95 / Windows98 Detected"},
      {pc::Multitasker::kOs2, 20, 0, 20, 0, {"/L"}, "OS/2 Detected"},
      {pc::Multitasker::kWindowsNt, 5, 0, 5, 50, {"/L"}, "Win/NT Detected"},
      {pc::Multitasker::kNone, 6, 22, 6, 22, {"/L"}, "Dos 5.0+ Detected"},
      {pc::Multitasker::kNone, 6, 22, 6, 22, {"/L", "/W"}, "Dos 5.0 with Network Detected"},
      {pc::Multitasker::kNone, 3, 30, 3, 30, {"/L"}, "No Multiplexer Detected"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.profile.multitasker = c.multitasker;
    h.profile.dos_major = c.dos_major;
    h.profile.dos_minor = c.dos_minor;
    h.profile.true_major = c.true_major;
    h.profile.true_minor = c.true_minor;
    WriteDoor(h, DoorSetup{});
    // /L asks for a name at the keyboard, so the keys are queued before the run starts.
    h.world.TypeText("john smith\r");
    EXPECT_EQ(h.Run(OnlyStart, c.args), 0);
    // Cleared for each case, so a line that is not found fails the colour check too.
    std::uint8_t attr = 0;
    EXPECT_TRUE(Shows(h, c.line, &attr)) << c.line;
    EXPECT_EQ(attr, 0x02) << c.line;
  }
}

// The id stands only in the machine's profile, so finding it on the screen shows that the door
// asked the driver for it. 0x0A is bright green on black.
TEST(StartupTest, FossilReportShowsTheDriversOwnText) {
  DoorHarness h;
  h.profile.fossil_id = "Grumpy FOSSIL 9.99";
  DoorSetup s;
  s.fossil = true;
  WriteDoor(h, s);
  EXPECT_EQ(h.Run(OnlyStart), 0);
  std::uint8_t attr = 0;
  EXPECT_TRUE(Shows(h, "Grumpy FOSSIL 9.99", &attr));
  EXPECT_EQ(attr, 0x0A);
  EXPECT_TRUE(port_open_after_start);
}

TEST(StartupTest, PortThatDoesNotOpenEndsTheDoorWithItsDriversMessage) {
  struct Case {
    const char* name;
    DoorSetup setup;
    // The driver that answers interrupt 14h. The first two rows ask for a driver while none is
    // resident; the internal row has a FOSSIL resident that its setup does not select.
    pc::Int14Driver resident;
    std::vector<std::string> lines;
  };
  DoorSetup fossil;
  fossil.fossil = true;
  DoorSetup digi;
  digi.digi = true;
  DoorSetup uart;
  uart.port_line = "COM9:";
  const Case cases[] = {
      {"fossil",
       fossil,
       pc::Int14Driver::kNone,
       {"Fossil was not initialized properly! You should change to INTERNAL",
        "communications routines."}},
      {"digiboard", digi, pc::Int14Driver::kNone, {"DigiDriver was not initialized properly!"}},
      {"internal", uart, pc::Int14Driver::kFossil, {}},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.profile.int14 = c.resident;
    WriteDoor(h, c.setup);
    EXPECT_EQ(h.Run(RunTaglineDoor), 0) << c.name;
    for (const std::string& line : c.lines) EXPECT_TRUE(Shows(h, line)) << c.name << ": " << line;
    // The number of expected lines stands for the case here: none is the internal driver, one
    // DigiBoard, two FOSSIL. This check bars the FOSSIL message from the internal row, and the
    // next bars the DigiBoard message from the other two rows. Adding or dropping an expected line
    // changes what both checks mean.
    EXPECT_FALSE(Shows(h, "Fossil was not") && c.lines.empty()) << c.name;
    EXPECT_FALSE(Shows(h, "DigiDriver") && c.lines.size() != 1) << c.name;
    // The scripted clock counts microseconds; the door must have let at least three seconds pass
    // before it ended.
    EXPECT_GE(h.world.NowUs(), 3 * kSecond) << c.name;
    // Nothing went to the caller, and no session was logged.
    EXPECT_EQ(h.world.Sent().find("\x1B[!"), std::string::npos) << c.name;
    EXPECT_FALSE(h.FileExists("DoOR.LOG")) << c.name;
  }
}

TEST(StartupTest, LockedRateWinsOverTheDropFilesRate) {
  // A locked rate of 0 means no lock, so the 38400 of the drop file is used. 19200 lies below that
  // and 57600 above it, which rules out a door that merely takes the higher or the lower of the
  // two.
  for (const auto& [locked, expected] :
       {std::pair{0, 38400}, std::pair{19200, 19200}, std::pair{57600, 57600}}) {
    DoorHarness h;
    DoorSetup s;
    s.locked_baud = locked;
    WriteDoor(h, s);
    EXPECT_EQ(h.Run(OnlyStart), 0);
    EXPECT_EQ(h.world.RateBps(), expected) << locked;
  }
}

// A locked rate above 38400 on each driver: the internal UART, DigiBoard and
// BNU set it; a standard FOSSIL, whose codes end at 38400, gets 38400 and
// never the 300 or 1200 bit/s its next codes mean.
TEST(StartupTest, AFastLockedRateIsNeverSetAsASlowOne) {
  struct Case {
    const char* driver;
    bool fossil;
    bool digi;
    // FOSSIL and BNU rows have the same control file settings; this id is what tells the two
    // drivers apart.
    const char* fossil_id;
    std::int32_t locked;
    std::int32_t line_rate;
  };
  const Case cases[] = {
      {"internal", false, false, "", 57600, 57600},
      {"internal", false, false, "", 115200, 115200},
      {"FOSSIL", true, false, "Quilbo FOSSIL driver 5.00", 57600, 38400},
      {"FOSSIL", true, false, "Quilbo FOSSIL driver 5.00", 115200, 38400},
      {"BNU", true, false, "BNU 1.70", 57600, 57600},
      {"BNU", true, false, "BNU 1.70", 115200, 115200},
      {"DigiBoard", false, true, "", 57600, 57600},
      {"DigiBoard", false, true, "", 115200, 115200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.driver << " at " << c.locked);
    DoorHarness h;
    // The DigiBoard driver has to be resident or the port would not open; the other rows keep the
    // harness's own setting.
    if (c.digi) h.profile.int14 = pc::Int14Driver::kDigi;
    h.profile.fossil_id = c.fossil_id;
    DoorSetup s;
    s.fossil = c.fossil;
    s.digi = c.digi;
    s.locked_baud = c.locked;
    WriteDoor(h, s);
    EXPECT_EQ(h.Run(OnlyStart), 0);
    EXPECT_EQ(h.world.RateBps(), c.line_rate);
  }
}

TEST(StartupTest, RipIsForcedOnlyInALocalSession) {
  {
    DoorHarness h;
    WriteDoor(h, DoorSetup{});
    h.world.TypeText("john smith\r");
    EXPECT_EQ(h.Run(OnlyStart, {"/L", "/R"}), 0);
    EXPECT_EQ(DoorSession.GraphicsMode, GraphicsRip);
    // A local session has no caller to probe, so not a byte may go out.
    EXPECT_EQ(h.world.Sent(), "");
  }
  {
    DoorHarness h;
    WriteDoor(h, DoorSetup{});
    EXPECT_EQ(h.Run(OnlyStart, {"/R"}), 0);
    EXPECT_EQ(DoorSession.GraphicsMode, GraphicsAnsi) << "the probe decides for a caller";
    // The RIP query was sent in spite of /R. No answer to it is scripted, so the session stays at
    // ANSI.
    EXPECT_NE(h.world.Sent().find("\x1B[!"), std::string::npos);
  }
}

// What the program is told of the session's kind, and when: a local logon
// before it asks at the keyboard, every drop file once it is read.
struct KindTold {
  int calls = 0;
  bool local = false;
  bool name_known = false;  // the caller's name was in already
  bool answer = true;       // whether a caller's line is plugged in
};
// Makes the World of h record, in told, what it is told.
void RecordKind(DoorHarness& h, KindTold& told) {
  // The function keeps a reference to told, which must therefore live until the run is over.
  h.world.session_kind = [&told](bool local) {
    ++told.calls;
    told.local = local;
    // Read at the moment of the call, which is how a test sees the order: still empty before the
    // local logon box, filled once a drop file was read.
    told.name_known = !DoorSession.UserFirstName.empty();
    return told.answer;
  };
}

TEST(StartupTest, TheProgramLearnsTheKindAndAGivenLineServesALocalDropFile) {
  struct Case {
    const char* name;
    std::string port_line;
    std::vector<std::string> args;
    bool line_given;
    bool local;       // the session as it runs
    bool name_known;  // when the program is told
  };
  const Case cases[] = {
      {"a caller on a port", "COM1:", {}, false, false, true},
      {"COM0: is local", "COM0:", {}, false, true, true},
      {"COM0: on a given line has a caller", "COM0:", {}, true, false, true},
      {"/L stays local on a given line, told before the logon box",
       "COM0:",
       {"/L"},
       true,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    DoorSetup s;
    s.port_line = c.port_line;
    WriteDoor(h, s);
    // Only the /L row reads these keys as a name; the other rows have it from the drop file.
    h.world.TypeText("john smith\r");
    KindTold told;
    RecordKind(h, told);
    h.world.caller_line_named = c.line_given;
    EXPECT_EQ(h.Run(OnlyStart, c.args), 0);
    EXPECT_EQ(told.calls, 1);
    EXPECT_EQ(told.local, c.local);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
    EXPECT_EQ(told.name_known, c.name_known);
    EXPECT_EQ(port_open_after_start, !c.local);
    // Both ways to a caller end on port 1: COM1: names it, and COM0: on a given line is moved to
    // it.
    if (!c.local) {
      EXPECT_EQ(DoorSession.ComPort, 1);
    }
  }
}

TEST(StartupTest, ARemoteSessionWithNoLineToItsCallerEndsSayingSo) {
  DoorHarness h;
  WriteDoor(h, DoorSetup{});
  KindTold told;
  told.answer = false;
  RecordKind(h, told);
  // StartSession ends the program from within instead of returning an error, so the flag stays
  // false. The exit code is 0 even then.
  bool went_on = false;
  EXPECT_EQ(h.Run([&went_on] {
    StartSession();
    went_on = true;
  }),
            0);
  EXPECT_FALSE(went_on) << "the session went on";
  EXPECT_FALSE(DoorSession.PortOpen);
  EXPECT_TRUE(Shows(h, "No line to the caller"));
  EXPECT_EQ(h.world.Sent(), "");
}

TEST(StartupTest, ExitHandlerClosesThePortAndShowsTheCursor) {
  DoorHarness h;
  WriteDoor(h, DoorSetup{});
  EXPECT_EQ(h.Run([] {
    StartSession();
    runtime::Halt(0);
  }),
            0);
  EXPECT_FALSE(DoorSession.PortOpen);
  // Bit 0x20 of the cursor's start line hides the cursor, so it must be clear.
  EXPECT_EQ(h.machine().Cursor().start_line & 0x20, 0);
  EXPECT_EQ(runtime::ExitProc, nullptr);
}

// A BBS that hands its line over in DOOR32.SYS: the World gets the handle
// before the port opens.
std::int32_t handed_handle = -2;
// Starts as the opposite of what is expected, as the handle starts at -2, so the test fails if the
// World is never given the line.
bool port_open_at_handover = true;

TEST(StartupTest, Door32LineIsHandedOverBeforeThePortOpens) {
  DoorHarness h;
  DoorSetup s;
  s.kind = KindDoor32Sys;
  WriteDoor(h, s);
  // The second line is the handle, 7, and the 2 before it marks a telnet line in this format.
  h.WriteFile(
      "DOOR32.SYS",
      "2\r\n7\r\n38400\r\nMystic BBS\r\n1\r\nJohn Smith\r\njsmith\r\n100\r\n45\r\n1\r\n1\r\n");
  h.world.line_from_handle = [](std::int32_t handle, std::string&) {
    handed_handle = handle;
    port_open_at_handover = DoorSession.PortOpen;
    return true;
  };
  EXPECT_EQ(h.Run(OnlyStart), 0);
  EXPECT_EQ(handed_handle, 7);
  EXPECT_FALSE(port_open_at_handover);
  EXPECT_TRUE(port_open_after_start);
}

}  // namespace
