// The text drop files, each from a fixture written inline, loaded through the
// real loader, and the rules of each format as tables of cases.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drop_test_support.h"

using drop_test::Lines;
using drop_test::Load;
using drop_test::NumberedLines;
using drop_test::ScreenText;
using testing_support::DoorHarness;

namespace {

// ---------------------------------------------------------------------------
// DORINFOx.DEF

std::string Dorinfo(const std::string& port, const std::string& rate, const std::string& graphics,
                    const std::string& first = "John", const std::string& last = "Smith") {
  return Lines({"Quilbo Test BBS", "JANE", "DOE", port, rate, "0", first, last, "Anytown, USA",
                graphics, "100", "45"});
}

// The port stays COM1, so a local session can come from the rate alone. The number is taken from
// the text before BAUD in either case, or before a comma when BAUD is absent; text that gives no
// number counts as 0, and 0 means local.
TEST(Dorinfo, RateRule) {
  struct Case {
    std::string line;
    std::int32_t rate;
    bool local;
  };
  const Case cases[] = {
      {"19200 BAUD,N,8,1", 19200, false},
      {" 9600 BAUD", 9600, false},
      {"  9600 BAUD", 9600, false},  // one blank dropped, the parser skips the next
      {"38400 baud,N,8,1", 38400, false},
      {"2400BAUD", 2400, false},  // no blank before BAUD: the rate is whole
      {"LOCAL", 0, true},
      {"LOCAL BAUD", 0, true},
      {"LOCALBAUD", 0, true},
      {"0 BAUD", 0, true},
      {"BAUD", 0, true},
      {"9600", 9600, false},  // a bare number, as BBSes on Linux write it
      {"57600", 57600, false},
      {" 115200 ", 115200, false},
      {"57600,N,8,1", 57600, false},
      {"0", 0, true},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    // The trace puts the quoted line in the failure message, since the same expectations run for
    // each row and a blank in the input would otherwise be hard to see.
    SCOPED_TRACE("line 5: \"" + c.line + "\"");
    DoorHarness h;
    h.WriteFile("DORINFO1.DEF", Dorinfo("COM1", c.line, "1"));
    // A failed ASSERT leaves the whole test, so later rows do not run. That is wanted here,
    // because after a failed load the session fields say nothing about the rule.
    ASSERT_TRUE(Load(h, KindDorinfoNode).returned);
    EXPECT_EQ(DoorSession.BaudRate, c.rate);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
  }
}

// The rate is a fixed 9600, so local can come from the port alone. A single character after COM is
// used: COM12 gives port 1, not 12. LOCAL, a bare COM and an empty line all give port 0, which is
// local.
TEST(Dorinfo, PortRule) {
  struct Case {
    std::string line;
    std::uint8_t port;
    bool local;
  };
  const Case cases[] = {
      {"COM2", 2, false},  {"COM0", 0, true}, {"LOCAL", 0, true},
      {"COM12", 1, false}, {"COM", 0, true},  {"", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line 4: \"" + c.line + "\"");
    DoorHarness h;
    h.WriteFile("DORINFO1.DEF", Dorinfo(c.line, "9600 BAUD", "1"));
    ASSERT_TRUE(Load(h, KindDorinfoNode).returned);
    EXPECT_EQ(DoorSession.ComPort, c.port);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
  }
}

TEST(Dorinfo, GraphicsStepByKind) {
  struct Case {
    std::uint8_t kind;
    std::string line;
    std::uint8_t graphics;
  };
  const Case cases[] = {
      {KindDorinfoStepped, "1", GraphicsAnsi},
      {KindDorinfoOne, "1", GraphicsAnsi},
      {KindDorinfoNode, "1", GraphicsAscii},
      {KindDorinfoStepped, "0", GraphicsAscii},
      {KindDorinfoOne, "0", GraphicsAscii},
      {KindDorinfoNode, "0", GraphicsNone},
      {KindDorinfoNode, " 1  ", GraphicsAscii},  // one blank before, two after
      {KindDorinfoNode, "  1", GraphicsAscii},   // two blanks before
      {KindDorinfoNode, "2 0", GraphicsNone},    // a blank inside is no number
      {KindDorinfoNode, "ANSI", GraphicsNone},
      {KindDorinfoNode, "255", 0},  // the addition wraps within 8 bits
      {KindDorinfoStepped, "255", GraphicsNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", line 10 \"" + c.line + "\"");
    DoorHarness h;
    h.WriteFile("DORINFO1.DEF", Dorinfo("COM1", "9600 BAUD", c.line));
    ASSERT_TRUE(Load(h, c.kind).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics);
    EXPECT_EQ(DoorSession.DorinfoGraphicsStep, c.kind != 7);
  }
}

// Nodes above 9 become one letter, counted from A for 10, so 12 gives C and 35 gives Z. Node 40 is
// past the letters and is written in decimal, and node 0 stays 0. Kind 9 ignores the node: with
// node 4 it still opens DORINFO1.DEF.
TEST(Dorinfo, FileNameFollowsTheNode) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t node;
    std::string file;
  };
  const Case cases[] = {
      {7, 9, "DORINFO9.DEF"},   {7, 12, "DORINFOC.DEF"}, {3, 35, "DORINFOZ.DEF"},
      {7, 40, "DORINFO40.DEF"}, {7, 0, "DORINFO0.DEF"},  {9, 4, "DORINFO1.DEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new harness for each row holds just that row's file, so a loader that built a wrong name
    // would find nothing and fail the load.
    DoorHarness h;
    h.WriteFile(c.file, Dorinfo("COM1", "9600 BAUD", "1", "Node", "Reader"));
    // The callback sets the node before the loader builds the file name; setting it after Load
    // would be too late to choose the file.
    ASSERT_TRUE(Load(h, c.kind, [&] { DoorSession.NodeNumber = c.node; }).returned);
    EXPECT_EQ(DoorSession.UserFirstName, "NODE");
    EXPECT_EQ(DoorSession.NodeNumber, c.node);  // read, not changed
  }
}

// With the file by the node missing, one other DORINFO file would be read
// (a BBS naming it its own way); of two, neither is.
TEST(Dorinfo, MissingFileNamesTheNodeFile) {
  DoorHarness h;
  h.WriteFile("DORINFO1.DEF", Dorinfo("COM1", "9600 BAUD", "1"));
  h.WriteFile("DORINFO2.DEF", Dorinfo("COM1", "9600 BAUD", "1"));
  const auto r = Load(h, KindDorinfoNode, [] { DoorSession.NodeNumber = 12; });
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(ScreenText(h).find("ERROR: Can't open DORINFOC.DEF"), std::string::npos);
  EXPECT_EQ(h.world.Beeps(), 4);
  EXPECT_GE(h.world.NowUs(), 2 * testing_support::ScriptedWorld::kSecond);
}

// Names are cut at 17 characters: MAXIMILIANUS is 12, XYZ makes 15 and AB makes 17, so CDEF is
// lost. The shorter last name shows that the apostrophe and the hyphen are kept.
TEST(Dorinfo, NamesKeepSeventeenCharacters) {
  DoorHarness h;
  h.WriteFile("DORINFO1.DEF",
              Dorinfo("COM1", "9600 BAUD", "1", "Maximilianusxyzabcdef", "o'brien-smythe"));
  ASSERT_TRUE(Load(h, KindDorinfoNode).returned);
  EXPECT_EQ(DoorSession.UserFirstName, "MAXIMILIANUSXYZAB");
  EXPECT_EQ(DoorSession.UserLastName, "O'BRIEN-SMYTHE");
}

// ---------------------------------------------------------------------------
// DOOR.SYS

std::string DoorSys(const std::string& port, const std::string& rate, const std::string& name,
                    const std::string& graphics, const std::string& minutes = "45") {
  return NumberedLines(52, {{1, port},
                            {2, "19200"},
                            {3, "8"},
                            {4, "1"},
                            {5, rate},
                            {6, "Y"},
                            {7, "Y"},
                            {8, "Y"},
                            {9, "Y"},
                            {10, name},
                            {11, "Anytown, USA"},
                            {15, "110"},
                            {16, "12"},
                            {18, "3600"},
                            {19, minutes},
                            {20, graphics}});
}

// The colon after the digit is optional, so COM2: and COM2 both give port 2. Whatever yields no
// number becomes port 0, and port 0 makes the session local even though the rate is 9600.
TEST(DoorSys, PortRule) {
  struct Case {
    std::string line;
    std::uint8_t port;
    bool local;
  };
  const Case cases[] = {
      {"COM2:", 2, false}, {"COM0:", 0, true}, {"COM2", 2, false},
      {"COM10:", 0, true},  // "1:" is no number
      {"COM", 0, true},    {"", 0, true},      {"COMX:", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line 1: \"" + c.line + "\"");
    DoorHarness h;
    h.WriteFile("DOOR.SYS", DoorSys(c.line, "9600", "A B", "GR"));
    ASSERT_TRUE(Load(h, KindDoorSys).returned);
    EXPECT_EQ(DoorSession.ComPort, c.port);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
  }
}

TEST(DoorSys, GraphicsCodeIsExact) {
  const std::pair<std::string, std::uint8_t> cases[] = {
      {"GR", GraphicsAnsi}, {"RIP", GraphicsRip},  {"gr", GraphicsNone}, {"NG", GraphicsNone},
      {"", GraphicsNone},   {"GR ", GraphicsNone}, {"rip", GraphicsNone}};
  for (const auto& [code, graphics] : cases) {
    SCOPED_TRACE("line 20: \"" + code + "\"");
    DoorHarness h;
    h.WriteFile("DOOR.SYS", DoorSys("COM1:", "9600", "A B", code));
    ASSERT_TRUE(Load(h, KindDoorSys).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, graphics);
    EXPECT_EQ(DoorSession.AnsiCapable, graphics >= 3);
  }
}

// One trailing blank makes the rate unreadable here and it becomes 0, whereas the DORINFO reader
// accepts blanks on both sides of 115200. Sharing one number parser between the two formats would
// break one of the tests.
TEST(DoorSys, RateIsNotTrimmed) {
  DoorHarness h;
  h.WriteFile("DOOR.SYS", DoorSys("COM1:", "19200 ", "A B", "GR"));
  ASSERT_TRUE(Load(h, KindDoorSys).returned);
  EXPECT_EQ(DoorSession.BaudRate, 0);
}

// The notice is written before the file is opened, so it stands on row 1 even when the load fails
// and the error follows on row 2.
TEST(DoorSys, MissingFile) {
  DoorHarness h;
  const auto r = Load(h, KindDoorSys);
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(h.VideoRow(1).substr(0, 19), "Opening \"DOOR.SYS\".");
  EXPECT_EQ(h.VideoRow(2).substr(0, 27), "ERROR: Cannot load DOOR.SYS");
}

// ---------------------------------------------------------------------------
// CHAIN.TXT

std::string ChainTxt(const std::string& ansi, const std::string& remote, const std::string& seconds,
                     const std::string& port = "1") {
  return NumberedLines(31, {{1, "1"},
                            {2, "Joe User"},
                            {3, "Joe Real"},
                            {5, "21"},
                            {6, "M"},
                            {11, "90"},
                            {14, ansi},
                            {15, remote},
                            {16, seconds},
                            {20, "14400"},
                            {21, port},
                            {22, "The Chain Gang BBS"},
                            {23, "Sys Op Name"}});
}

TEST(ChainTxt, TimeRule) {
  const std::pair<std::string, std::int16_t> cases[] = {
      {"5400.00", 90},
      {"  3600.00", 60},
      {"5432.10", 90},  // "5430": length - 3 is cut
      {"60", 1},
      {"", 0},
      // Whole seconds with no fraction, as most BBSes write them.
      {"3600", 60},
      {"2700", 45},
      {"  2700", 45},
      {"5999", 99},
      {"69136.00", 59},  // "69130" keeps its low 16 bits: 3594 seconds
      {"x", 0},
  };
  for (const auto& [line, minutes] : cases) {
    SCOPED_TRACE("line 16: \"" + line + "\"");
    DoorHarness h;
    h.WriteFile("chain.txt", ChainTxt("1", "1", line));
    ASSERT_TRUE(Load(h, KindChainTxt).returned);
    EXPECT_EQ(DoorSession.TimeLimitMinutes, minutes);
  }
}

// Both flags are off just for the exact text 0, so a blank before it or an empty line counts as
// on. The remote flag decides local by itself: the second row has port 0 and is still remote.
TEST(ChainTxt, FlagsAreExactZero) {
  struct Case {
    std::string ansi, remote, port;
    std::uint8_t graphics;
    bool local;
  };
  const Case cases[] = {
      {"0", "0", "1", 1, true},
      {" 0", "1", "0", 3, false},  // " 0" is not "0"; remote even on port 0
      {"", "", "1", 3, false},     // empty flags are not "0" either
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line 14 \"" + c.ansi + "\", line 15 \"" + c.remote + "\"");
    DoorHarness h;
    h.WriteFile("chain.txt", ChainTxt(c.ansi, c.remote, "600.00", c.port));
    ASSERT_TRUE(Load(h, KindChainTxt).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics);
    EXPECT_EQ(DoorSession.AnsiCapable, c.graphics == 3);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
  }
}

// As with DOOR.SYS, the notice comes first and the error goes to row 2, so the order of the two
// messages is part of what is checked.
TEST(ChainTxt, MissingFileAfterTheNotice) {
  DoorHarness h;
  const auto r = Load(h, KindChainTxt);
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(h.VideoRow(1).substr(0, 24), "Opening file \"Chain.txt\"");
  EXPECT_EQ(h.VideoRow(2).substr(0, 35), "ERROR: Error in opening \"Chain.txt\"");
}

// ---------------------------------------------------------------------------
// SFDOORS.DAT

std::string Sfdoors(const std::string& rate, const std::string& port, const std::string& ansi) {
  return NumberedLines(20, {{1, "7"},
                            {2, "mary ann smith"},
                            {3, "PASSWORD"},
                            {4, "Mary"},
                            {5, rate},
                            {6, port},
                            {7, "33"},
                            {8, "11:00"},
                            {9, "10:55"},
                            {10, ansi},
                            {11, "20"}});
}

// The ANSI flag is matched without regard to case, unlike the exact flags of JUMPER.DAT. Local
// depends on the port and not on the rate: rate 0 on port 1 is remote, and rate 9600 on port 0 is
// local.
TEST(Sfdoors, AnsiFlagAndLocalRule) {
  struct Case {
    std::string rate, port, ansi;
    std::uint8_t graphics;
    bool local;
  };
  const Case cases[] = {
      {"2400", "1", "true", 3, false},  {"2400", "1", "True", 3, false},
      {"2400", "1", "FALSE", 1, false}, {"2400", "1", "", 1, false},
      {"0", "1", "TRUE", 3, false},    // rate 0 on a port is remote
      {"9600", "0", "TRUE", 3, true},  // port 0 is local whatever the rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rate " + c.rate + " port " + c.port + " ansi " + c.ansi);
    DoorHarness h;
    h.WriteFile("SFDOORS.DAT", Sfdoors(c.rate, c.port, c.ansi));
    ASSERT_TRUE(Load(h, KindSfdoors).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
  }
}

// ---------------------------------------------------------------------------
// JUMPER.DAT

std::string Jumper(const std::string& port, const std::string& rate, const std::string& flag_a,
                   const std::string& flag_b) {
  return NumberedLines(16, {{5, "Bartholomew-Fitzgerald"},
                            {6, "Jones"},
                            {8, "25"},
                            {9, port},
                            {10, rate},
                            {15, flag_a},
                            {16, flag_b}});
}

TEST(Jumper, GraphicsRule) {
  struct Case {
    std::string a, b;
    std::uint8_t graphics;
  };
  const Case cases[] = {
      {"TRUE", "FALSE", GraphicsAscii}, {"FALSE", "TRUE", GraphicsAnsi},
      {"TRUE", "TRUE", GraphicsAnsi},   {"FALSE", "FALSE", GraphicsNone},
      {"true", "FALSE", GraphicsNone},  {"TRUE", "", GraphicsNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags (" + c.a + ", " + c.b + ")");
    DoorHarness h;
    h.WriteFile("JUMPER.DAT", Jumper("1", "9600", c.a, c.b));
    ASSERT_TRUE(Load(h, KindJumper).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics);
  }
}

TEST(Jumper, PortOrRateZeroIsLocal) {
  const std::pair<std::string, std::string> cases[] = {{"0", "9600"}, {"1", "0"}, {"", ""}};
  for (const auto& [port, rate] : cases) {
    SCOPED_TRACE(::testing::Message() << "port " << port << " rate " << rate);
    DoorHarness h;
    h.WriteFile("JUMPER.DAT", Jumper(port, rate, "TRUE", "TRUE"));
    ASSERT_TRUE(Load(h, KindJumper).returned);
    EXPECT_TRUE(DoorSession.LocalMode);
  }
}

// ---------------------------------------------------------------------------
// TRIBBS.SYS

std::string Tribbs(const std::string& ansi, const std::string& node, const std::string& port,
                   const std::string& rate, const std::string& port_rate) {
  return NumberedLines(14, {{1, "12"},
                            {2, "Terry Tribbs"},
                            {3, "TT"},
                            {4, "50"},
                            {5, "N"},
                            {6, ansi},
                            {7, "59"},
                            {8, "555-1212"},
                            {9, "Dallas, TX"},
                            {10, "12/31/99"},
                            {11, node},
                            {12, port},
                            {13, rate},
                            {14, port_rate}});
}

// Port, rate and port rate can each make the session local when 0 or empty, and a later good value
// does not undo it. In the second row the rate 0 sets local, the port rate 19200 is still stored
// as the baud, and the session stays local.
TEST(Tribbs, TwoRatesAndLocalRule) {
  struct Case {
    std::string port, rate, port_rate;
    std::int32_t baud;
    bool local;
  };
  const Case cases[] = {
      {"2", "2400", "19200", 19200, false},
      {"2", "0", "19200", 19200, true},  // local stays set once a line set it
      {"0", "2400", "19200", 19200, true},
      {"2", "2400", "0", 0, true},
      {"2", "2400", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("port " + c.port + " rate " + c.rate + " port rate " + c.port_rate);
    DoorHarness h;
    h.WriteFile("TRIBBS.SYS", Tribbs("Y", "1", c.port, c.rate, c.port_rate));
    ASSERT_TRUE(Load(h, KindTribbs).returned);
    EXPECT_EQ(DoorSession.BaudRate, c.baud);
    EXPECT_EQ(DoorSession.LockedBaud, c.baud);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
  }
}

TEST(Tribbs, AnsiFlagIsExact) {
  for (const auto& [flag, graphics] : {std::pair<std::string, std::uint8_t>{"Y", GraphicsAnsi},
                                       {"y", GraphicsNone},
                                       {"N", GraphicsNone},
                                       {"", GraphicsNone}}) {
    SCOPED_TRACE("line 6: \"" + flag + "\"");
    DoorHarness h;
    h.WriteFile("TRIBBS.SYS", Tribbs(flag, "1", "1", "2400", "2400"));
    ASSERT_TRUE(Load(h, KindTribbs).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, graphics);
  }
}

// ---------------------------------------------------------------------------
// INFO.BBS

std::string InfoBbs(const std::string& port, const std::string& local, const std::string& ansi) {
  // By position these are the name, the rate, the port, security 30, the local flag, a filler, 42
  // minutes, the ANSI flag and a closing line. Security and minutes differ so that swapping them
  // would fail the fixture test.
  return Lines({"JOHN Q. PUBLIC", "38400", port, "30", local, "x", "42", ansi, "last"});
}

TEST(InfoBbs, LocalFlagAloneDecides) {
  struct Case {
    std::string port, local, ansi;
    bool is_local;
    std::uint8_t graphics;
  };
  const Case cases[] = {
      {"0", "false", "TRUE", false, GraphicsAnsi},  // port 0 is not local here
      {"2", "true", "TRUE", true, GraphicsAnsi},
      {"2", "TRUE", "True", true, GraphicsNone},  // the ANSI flag is exact
      {"2", "yes", "", false, GraphicsNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("port " + c.port + " local " + c.local + " ansi " + c.ansi);
    DoorHarness h;
    h.WriteFile("info.bbs", InfoBbs(c.port, c.local, c.ansi));
    ASSERT_TRUE(Load(h, KindInfoBbs).returned);
    EXPECT_EQ(DoorSession.LocalMode, c.is_local);
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics);
  }
}

// Row 2 holds the error because the opening notice has already taken row 1.
TEST(InfoBbs, MissingFile) {
  DoorHarness h;
  EXPECT_FALSE(Load(h, KindInfoBbs).returned);
  EXPECT_EQ(h.VideoRow(2).substr(0, 34), "ERROR: Error in opening \"info.bbs\"");
}

// ---------------------------------------------------------------------------
// DOOR32.SYS

std::string Door32(const std::string& type, const std::string& handle, const std::string& real,
                   const std::string& alias, const std::string& emulation) {
  // The order is comm type, handle, rate, BBS name, 17, real name, alias, security, minutes,
  // emulation and node. There is no line for a COM port, so any port the session ends up with is
  // set by the reader.
  return Lines(
      {type, handle, "115200", "Mystic BBS 1.12", "17", real, alias, "100", "45", emulation, "3"});
}

TEST(Door32Sys, CommTypes) {
  struct Case {
    std::string type;
    bool local;
    std::uint8_t port;
    std::uint8_t recorded_type;
  };
  const Case cases[] = {
      {"0", true, 0, Door32Local},
      {"1", false, 1, Door32Serial},
      {"2", false, 1, Door32Telnet},
      {"9", true, 0, Door32Local},
      {"", true, 0, Door32Local},
      {"2 ", false, 1, Door32Telnet},  // a trailing blank is tolerated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("comm type \"" + c.type + "\"");
    DoorHarness h;
    h.WriteFile("DOOR32.SYS", Door32(c.type, "5", "A B", "", "1"));
    ASSERT_TRUE(Load(h, KindDoor32Sys).returned);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
    EXPECT_EQ(DoorSession.ComPort, c.port);
    EXPECT_EQ(DoorSession.Door32CommType, c.recorded_type);
  }
}

TEST(Door32Sys, EmulationToGraphics) {
  const std::pair<std::string, std::uint8_t> cases[] = {
      {"0", GraphicsAscii}, {"1", GraphicsAnsi}, {"2", GraphicsAnsi}, {"3", GraphicsRip},
      {"4", GraphicsAnsi},  {"", GraphicsAscii}, {"7", GraphicsAscii}};
  for (const auto& [emulation, graphics] : cases) {
    SCOPED_TRACE("emulation \"" + emulation + "\"");
    DoorHarness h;
    h.WriteFile("DOOR32.SYS", Door32("2", "5", "A B", "", emulation));
    ASSERT_TRUE(Load(h, KindDoor32Sys).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, graphics);
    EXPECT_EQ(DoorSession.AnsiCapable, graphics >= 3);
  }
}

// With the real name empty, the alias goes through the same splitting. The words after THE are
// joined first and cut afterwards: DARK, KNIGHT, OF and THE make 15 characters, so just LO of the
// next word fits into 17.
TEST(Door32Sys, AliasStandsInForAnEmptyRealName) {
  DoorHarness h;
  h.WriteFile("DOOR32.SYS", Door32("2", "5", "", "the dark knight of the long night", "1"));
  ASSERT_TRUE(Load(h, KindDoor32Sys).returned);
  EXPECT_EQ(DoorSession.UserFirstName, "THE");
  EXPECT_EQ(DoorSession.UserLastName, "DARKKNIGHTOFTHELO");
}

TEST(Door32Sys, MissingFile) {
  DoorHarness h;
  const auto r = Load(h, KindDoor32Sys);
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(h.VideoRow(2).substr(0, 29), "ERROR: Cannot load DOOR32.SYS");
}

// ---------------------------------------------------------------------------
// Each format's fixture, read whole: the caller every format carries, the
// notice its reader writes on the first row, and the fields of its own.

struct CallerFields {
  std::string first, last;
  std::uint8_t port;
  std::int32_t rate;
  bool local;
  std::uint8_t graphics;
  std::uint16_t security;
  std::int16_t minutes;
};

struct FixtureCase {
  const char* name;
  std::uint8_t kind;
  std::string file;
  std::string text;
  std::string notice;  // the start of the first row; empty when none is written
  CallerFields caller;
  std::function<void()> before;  // session fields set before the load
  std::function<void()> more;    // checks of the format's own fields
};

TEST(DropFileFixtures, EachFillsTheCallerAndWritesItsNotice) {
  const FixtureCase cases[] = {
      {"DORINFO1.DEF",
       KindDorinfoNode,
       "DORINFO1.DEF",
       Dorinfo("COM2", "19200 BAUD,N,8,1", "1"),
       "",
       {"JOHN", "SMITH", 2, 19200, false, GraphicsAscii, 100, 45},
       {},
       [] { EXPECT_FALSE(DoorSession.DorinfoGraphicsStep); }},
      {"DOOR.SYS",
       KindDoorSys,
       "DOOR.SYS",
       DoorSys("COM2:", "38400", "John Q Public", "GR"),
       "Opening \"DOOR.SYS\". ",
       {"JOHN", "QPUBLIC", 2, 38400, false, GraphicsAnsi, 110, 45},
       {},
       [] { EXPECT_TRUE(DoorSession.AnsiCapable); }},
      {"CHAIN.TXT",
       KindChainTxt,
       "chain.txt",
       ChainTxt("1", "1", "5400.00"),
       "Opening file \"Chain.txt\"  ",
       {"JOE", "USER", 1, 14400, false, GraphicsAnsi, 90, 90},
       [] {
         DoorSession.BbsName = "From the control file";
         DoorSession.SysopFirstName = "Control";
       },
       [] {
         EXPECT_TRUE(DoorSession.AnsiCapable);
         EXPECT_EQ(DoorSession.BbsName, "The Chain Gang BBS");
         EXPECT_EQ(DoorSession.SysopFirstName, "Sys");  // the sysop's case is kept
         EXPECT_EQ(DoorSession.SysopLastName, "OpName");
       }},
      {"SFDOORS.DAT",
       KindSfdoors,
       "SFDOORS.DAT",
       Sfdoors("2400", "2", "TRUE"),
       "Opening \"SFDOORS.DAT\".",
       {"MARY", "ANNSMITH", 2, 2400, false, GraphicsAnsi, 20, 33},
       {},
       {}},
      {"JUMPER.DAT",
       KindJumper,
       "JUMPER.DAT",
       Jumper("3", "57600", "TRUE", "TRUE"),
       "Opening JUMPER.DAT ",
       // The format carries no security level: the one set before is cleared.
       {"BARTHOLOMEW-FITZG", "JONES", 3, 57600, false, GraphicsAnsi, 0, 25},
       [] { DoorSession.SecurityLevel = 77; },
       {}},
      {"TRIBBS.SYS",
       KindTribbs,
       "TRIBBS.SYS",
       Tribbs("Y", "3", "2", "2400", "19200"),
       "Opening TRIBBS.SYS ",
       {"TERRY", "TRIBBS", 2, 19200, false, GraphicsAnsi, 0, 59},
       {},
       [] {
         EXPECT_EQ(DoorSession.NodeNumber, 3);
         EXPECT_EQ(DoorSession.LockedBaud, 19200);
       }},
      {"INFO.BBS",
       KindInfoBbs,
       "info.bbs",
       InfoBbs("2", "false", "TRUE"),
       "Opening file \"info.bbs\"",
       {"JOHN", "Q.PUBLIC", 2, 38400, false, GraphicsAnsi, 30, 42},
       {},
       [] { EXPECT_TRUE(DoorSession.AnsiCapable); }},
      {"DOOR32.SYS",
       KindDoor32Sys,
       "DOOR32.SYS",
       Door32("2", "7", "Jane Q Doe", "JD", "1"),
       "Opening \"DOOR32.SYS\".",
       {"JANE", "QDOE", 1, 115200, false, GraphicsAnsi, 100, 45},
       {},
       [] {
         EXPECT_EQ(DoorSession.NodeNumber, 3);
         EXPECT_EQ(DoorSession.Door32CommType, Door32Telnet);
         EXPECT_EQ(DoorSession.Door32Handle, 7);
       }},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    h.WriteFile(c.file, c.text);
    ASSERT_TRUE(Load(h, c.kind, c.before).returned);
    if (c.notice.empty()) {
      EXPECT_EQ(ScreenText(h).find("Opening"), std::string::npos);
    } else {
      EXPECT_EQ(h.VideoRow(1).substr(0, c.notice.size()), c.notice);
    }
    EXPECT_EQ(DoorSession.UserFirstName, c.caller.first);
    EXPECT_EQ(DoorSession.UserLastName, c.caller.last);
    EXPECT_EQ(DoorSession.ComPort, c.caller.port);
    EXPECT_EQ(DoorSession.BaudRate, c.caller.rate);
    EXPECT_EQ(DoorSession.LocalMode, c.caller.local);
    EXPECT_EQ(DoorSession.GraphicsMode, c.caller.graphics);
    EXPECT_EQ(DoorSession.SecurityLevel, c.caller.security);
    EXPECT_EQ(DoorSession.TimeLimitMinutes, c.caller.minutes);
    if (c.more) c.more();
  }
}

// ---------------------------------------------------------------------------
// Line ends: a BBS on Linux that runs the door as a native program writes its
// drop files with bare LF line ends. Each text drop file reads the same with
// LF as with CR LF.

struct SessionFields {
  // The fields are plain copies of the session's values, so the result of one load can be kept
  // while the next load overwrites the global session.
  std::string first, last, bbs;
  std::uint8_t port, graphics, node;
  std::int32_t rate, handle;
  std::uint16_t security;
  std::int16_t minutes;
  bool local;
  // The defaulted comparison takes in each member, so a field added here is compared at once, but
  // Taken must be extended to fill it.
  bool operator==(const SessionFields&) const = default;
};

SessionFields Taken() {
  const DoorSessionRecord& s = DoorSession;
  // The values are matched to the members by position. Port, graphics and node are all bytes, so
  // swapping two of them would still compile and would give a misleading snapshot.
  return {s.UserFirstName.str(), s.UserLastName.str(), s.BbsName.str(), s.ComPort,
          s.GraphicsMode,        s.NodeNumber,         s.BaudRate,      s.Door32Handle,
          s.SecurityLevel,       s.TimeLimitMinutes,   s.LocalMode};
}

// Turns CR LF into LF so that one fixture text serves for both kinds of line end.
std::string WithBareLf(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped just when an LF follows, so a lone CR stays in the text. The length is
    // tested before the next character is read, which keeps a CR at the very end from reading past
    // the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Each file is loaded twice, first with CR LF and then with LF, and the two snapshots must agree.
// Since the fixtures are the ones used above, their exact values are already checked there and
// need no repeating. A new text format needs a row here.
TEST(LineEnds, EveryTextDropFileReadsTheSameWithBareLf) {
  struct Case {
    std::uint8_t kind;
    std::string file;
    std::string text;  // with CR LF line ends
  };
  const Case cases[] = {
      {KindDorinfoNode, "DORINFO1.DEF", Dorinfo("COM2", "19200 BAUD,N,8,1", "1")},
      {KindDoorSys, "DOOR.SYS", DoorSys("COM2:", "38400", "John Q Public", "GR")},
      {KindChainTxt, "chain.txt", ChainTxt("1", "1", "5400.00")},
      {KindSfdoors, "SFDOORS.DAT", Sfdoors("2400", "2", "TRUE")},
      {KindJumper, "JUMPER.DAT", Jumper("3", "57600", "TRUE", "TRUE")},
      {KindTribbs, "TRIBBS.SYS", Tribbs("Y", "3", "2", "2400", "19200")},
      {KindInfoBbs, "info.bbs", InfoBbs("2", "false", "TRUE")},
      {KindDoor32Sys, "DOOR32.SYS", Door32("2", "7", "Jane Q Doe", "JD", "1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Declared outside the block so that the snapshot outlives the first harness, which is gone
    // before the second one is made.
    SessionFields with_crlf;
    {
      DoorHarness h;
      h.WriteFile(c.file, c.text);
      ASSERT_TRUE(Load(h, c.kind).returned);
      with_crlf = Taken();
    }
    // The fixture is a remote caller with a name and time left; read as one
    // line it would be a local session with neither.
    ASSERT_FALSE(with_crlf.local);
    // Two loads that both came out empty would compare equal, so these checks stop the test before
    // such a match could pass.
    ASSERT_NE(with_crlf.first, "");
    ASSERT_GT(with_crlf.minutes, 0);
    DoorHarness h;
    h.WriteFile(c.file, WithBareLf(c.text));
    ASSERT_TRUE(Load(h, c.kind).returned);
    // The comparison itself yields just true or false, so the message writes out the name, the
    // minutes and the local state to show how the second load went wrong.
    EXPECT_TRUE(Taken() == with_crlf)
        << "name " << DoorSession.UserFirstName.str() << " " << DoorSession.UserLastName.str()
        << ", " << DoorSession.TimeLimitMinutes << " minutes, "
        << (DoorSession.LocalMode ? "local" : "remote");
  }
}

TEST(LineEnds, LinuxBbsDropFilesWithBareLf) {
  // As BBSes on Linux write them: DOOR.SYS of 31 lines, DORINFO with a bare
  // rate, CHAIN.TXT with whole seconds.
  {
    DoorHarness h;
    std::string door_sys = WithBareLf(NumberedLines(31, {{1, "COM1:"},
                                                         {2, "38400"},
                                                         {5, "38400"},
                                                         {10, "Linux Caller"},
                                                         {15, "50"},
                                                         {18, "2700"},
                                                         {19, "45"},
                                                         {20, "GR"}}));
    h.WriteFile("DOOR.SYS", door_sys);
    ASSERT_TRUE(Load(h, KindDoorSys).returned);
    EXPECT_EQ(DoorSession.UserFirstName, "LINUX");
    EXPECT_EQ(DoorSession.UserLastName, "CALLER");
    EXPECT_FALSE(DoorSession.LocalMode);
    EXPECT_EQ(DoorSession.TimeLimitMinutes, 45);
    EXPECT_EQ(DoorSession.GraphicsMode, GraphicsAnsi);
  }
  {
    DoorHarness h;
    h.WriteFile("DORINFO1.DEF", WithBareLf(Dorinfo("COM1", "57600", "1")));
    ASSERT_TRUE(Load(h, KindDorinfoNode).returned);
    EXPECT_EQ(DoorSession.BaudRate, 57600);
    EXPECT_FALSE(DoorSession.LocalMode);
    EXPECT_EQ(DoorSession.TimeLimitMinutes, 45);
  }
  {
    DoorHarness h;
    h.WriteFile("chain.txt", WithBareLf(ChainTxt("1", "1", "2700")));
    ASSERT_TRUE(Load(h, KindChainTxt).returned);
    EXPECT_EQ(DoorSession.TimeLimitMinutes, 45);
    EXPECT_EQ(DoorSession.BbsName, "The Chain Gang BBS");
  }
}

}  // namespace
