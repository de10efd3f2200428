// The loader around the readers: the shared helpers, the final adjustments,
// kinds without a reader, and where the file is looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/command_line.h"
#include "drop_test_support.h"

using drop_test::Lines;
using drop_test::Load;
using drop_test::NumberedLines;
using drop_test::ScreenText;
using testing_support::DoorHarness;

namespace {

// Checks the loader's helper functions against tables, then runs whole loads to check what happens
// around a reader: the time cap, the ANSI flag, upper-casing and the search for the file. The
// helpers are called directly, while the load tests write files into a DoorHarness, go through
// Load and read the global DoorSession. Fields the loader takes as input, such as MaxTimeMinutes
// and DropFilePath, are set in the setup callback, because that runs after the start values are in
// place and just before the loader.
TEST(ParseNumber, Table) {
  // Leading blanks are skipped, but a trailing blank, a tab or any other foreign character makes
  // the whole result 0. The sign stands before the "$" of a hexadecimal number. A value out of
  // range gives 0 and is not clamped: 2147483648 yields 0, while -2147483648 still fits. A caller
  // therefore cannot tell a bad number from a real zero.
  const std::pair<std::string, std::int32_t> cases[] = {
      {"42", 42},
      {"  42", 42},
      {"42 ", 0},
      {"4x2", 0},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"+7", 7},
      {"-7", -7},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"$", 0},
      {"+$", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"99999999999999999999", 0},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", 0},
      {"$G", 0},
      {"1 2", 0},
      {"\t1", 0},
      {std::string("1\0", 2), 0},
      {"00000000000000000000012", 12},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseNumber(text), value) << '"' << text << '"';
}

// The first separator ends the first name, and all later separators are dropped from the rest, so
// "MARY ANN SMITH" gives "MARY" and "ANNSMITH". A leading blank leaves the first name empty. The
// separators are a set of characters, and each name is cut to the capacity on its own: the excess
// of a long first name does not spill into the last name.
TEST(SplitUserName, Table) {
  struct Case {
    std::string text, separators;
    std::size_t capacity;
    std::string first, last;
  };
  const Case cases[] = {
      {"MARY ANN SMITH", " ", 17, "MARY", "ANNSMITH"},
      {" JOHN SMITH", " ", 17, "", "JOHNSMITH"},
      {"JOHN", " ", 17, "JOHN", ""},
      {"", " ", 17, "", ""},
      {"JOHN  SMITH ", " ", 17, "JOHN", "SMITH"},
      {std::string("JOHN\0SMITH", 10), std::string(" \0", 2), 17, "JOHN", "SMITH"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLMNOPQRSTUVWXYZ", " ", 17, "ABCDEFGHIJKLMNOPQ",
       "ABCDEFGHIJKLMNOPQ"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 X", " ", 30, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "X"},
  };
  for (const Case& c : cases) {
    // Both outputs start filled to show that they are overwritten even when the text is empty.
    std::string first = "junk", last = "junk";
    SplitUserName(c.text, c.separators, c.capacity, first, last);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(last, c.last) << c.text;
  }
}

TEST(NodeSuffixAndUpperCase, Table) {
  // Nodes 10 to 35 become one letter, so 12 gives "C", two past "A"; from 36 on the suffix is
  // decimal again.
  const std::pair<int, std::string> suffixes[] = {
      {0, "0"}, {9, "9"}, {10, "A"}, {12, "C"}, {35, "Z"}, {36, "36"}, {200, "200"}, {255, "255"}};
  for (const auto& [n, text] : suffixes)
    EXPECT_EQ(NodeSuffix(static_cast<std::uint8_t>(n)), text) << n;
  // Only a to z change; the bytes above 7Fh stay as they are.
  EXPECT_EQ(UpperCase("abc xyz 123 \x81\xE1 {}"), "ABC XYZ 123 \x81\xE1 {}");
}

// A DOOR.SYS that gives the minutes and graphics of one case.
std::string DoorSysWith(const std::string& minutes, const std::string& graphics) {
  return NumberedLines(20,
                       {{1, "COM1:"}, {5, "9600"}, {10, "ann lee"}, {19, minutes}, {20, graphics}});
}

TEST(LoadDropFile, TimeCapAndAnsiCapable) {
  struct Case {
    std::string minutes;
    std::uint16_t max;
    std::int16_t result;
  };
  // The minutes are first reduced to a signed 16-bit value and then capped: 40000 becomes 40000 -
  // 65536 = -25536, which lies below the cap and stays. A cap of 0 is a real cap and does not mean
  // "no limit".
  const Case cases[] = {
      {"500", 90, 90},          {"60", 90, 60},
      {"90", 90, 90},           {"-5", 90, -5},  // a negative limit stays
      {"65535", 90, -1},                         // -1 after the low 16 bits
      {"40000", 65535, -25536}, {"120", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("minutes " + c.minutes + " cap " + std::to_string(c.max));
    DoorHarness h;
    h.WriteFile("DOOR.SYS", DoorSysWith(c.minutes, "GR"));
    ASSERT_TRUE(Load(h, KindDoorSys, [&] { DoorSession.MaxTimeMinutes = c.max; }).returned);
    EXPECT_EQ(DoorSession.TimeLimitMinutes, c.result);
  }
  // The local logon's 120 minutes are capped as well.
  DoorHarness h;
  // The Enter key is queued before the load so that the name prompt inside it finds an answer.
  h.world.TypeText("\r");
  ASSERT_TRUE(Load(h, KindLocalLogon, [] { DoorSession.MaxTimeMinutes = 60; }).returned);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 60);
}

TEST(LoadDropFile, AnsiCapableFollowsGraphicsMode) {
  // DOOR32.SYS reaches every mode from 2 to 5 but 4, which CHAIN.TXT cannot
  // give either; DORINFO gives 4 from "2" with the step.
  struct Case {
    std::uint8_t kind;
    std::string file, bytes;
    std::uint8_t graphics;
  };
  const Case cases[] = {
      {KindDoor32Sys, "DOOR32.SYS",
       Lines({"2", "5", "9600", "B", "1", "A B", "", "1", "30", "0", "1"}), 2},
      {KindDoor32Sys, "DOOR32.SYS",
       Lines({"2", "5", "9600", "B", "1", "A B", "", "1", "30", "1", "1"}), 3},
      {KindDorinfoStepped, "DORINFO1.DEF",
       NumberedLines(12, {{4, "COM1"}, {5, "9600 BAUD"}, {10, "2"}}), 4},
      {KindDoor32Sys, "DOOR32.SYS",
       Lines({"2", "5", "9600", "B", "1", "A B", "", "1", "30", "3", "1"}), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("graphics " + std::to_string(c.graphics));
    DoorHarness h;
    h.WriteFile(c.file, c.bytes);
    // The flag starts true, so the row with mode 2 shows that the loader clears it.
    ASSERT_TRUE(Load(h, c.kind, [] { DoorSession.AnsiCapable = true; }).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics);
    EXPECT_EQ(DoorSession.AnsiCapable, c.graphics >= 3);
  }
}

TEST(LoadDropFile, KindsWithoutAReaderReadNothing) {
  for (int kind : {2, 16, 99, 255}) {
    SCOPED_TRACE(kind);
    DoorHarness h;
    h.WriteFile("DOOR.SYS", DoorSysWith("30", "GR"));
    const auto r = Load(h, static_cast<std::uint8_t>(kind), [] {
      DoorSession.BaudRate = 2400;
      DoorSession.ComPort = 2;
      DoorSession.UserFirstName = "mixed";
      DoorSession.GraphicsMode = GraphicsAscii;
      DoorSession.AnsiCapable = true;
    });
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(DoorSession.BaudRate, 0);  // always reset first
    EXPECT_EQ(DoorSession.ComPort, 2);
    EXPECT_EQ(DoorSession.UserFirstName, "MIXED");
    EXPECT_FALSE(DoorSession.AnsiCapable);
    EXPECT_EQ(ScreenText(h).find_first_not_of(" \n"), std::string::npos);  // nothing shown
  }
}

TEST(LoadDropFile, MaintenanceIdentity) {
  DoorHarness h;
  ASSERT_TRUE(Load(h, KindMaintenance, [] {
                DoorSession.SecurityLevel = 0;
                DoorSession.ComPort = 2;
              }).returned);
  EXPECT_EQ(DoorSession.UserFirstName, "SYSTEM");
  EXPECT_EQ(DoorSession.UserLastName, "MAINTENANCE");
  EXPECT_TRUE(DoorSession.LocalMode);
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsAnsi);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 120);
  EXPECT_EQ(DoorSession.SecurityLevel, 0);
  EXPECT_EQ(DoorSession.ComPort, 2);
  EXPECT_EQ(ScreenText(h).find_first_not_of(" \n"), std::string::npos);
}

// The fixed names of every format, found under the case a BBS (or a sysop's
// unzip) happened to give them.
TEST(LoadDropFile, FileNamesIgnoreCase) {
  // Each text holds just the caller's name, on the line where its format keeps it; the other lines
  // are empty or absent.
  const std::string door_sys = NumberedLines(20, {{1, "COM1:"}, {10, "JOE USER"}});
  const std::string chain = NumberedLines(23, {{2, "Joe User"}});
  const std::string info = Lines({"JOE USER"});
  const std::string dorinfo = NumberedLines(12, {{7, "JOE"}, {8, "USER"}});
  std::string pcboard_b(128, ' ');
  // The replacements are as long as what they replace, which keeps the record at 128 bytes; a
  // shorter one would end in the read error.
  pcboard_b.replace(25, 3, "JOE").replace(84, 8, "JOE USER");
  struct Case {
    std::uint8_t kind;
    std::string on_disk, bytes;
  };
  const Case cases[] = {
      {KindDoorSys, "door.sys", door_sys},
      {KindDoorSys, "Door.Sys", door_sys},
      {KindChainTxt, "CHAIN.TXT", chain},
      {KindChainTxt, "Chain.Txt", chain},
      {KindInfoBbs, "INFO.BBS", info},
      {KindDorinfoNode, "dorinfo1.def", dorinfo},
      {KindDorinfoOne, "DorInfo1.Def", dorinfo},
      {KindPcboardB, "pcboard.sys", pcboard_b},
      {KindPcboardB, "PCBOARD.SYS", pcboard_b},
      {KindSfdoors, "sfdoors.dat", NumberedLines(11, {{2, "JOE USER"}})},
      {KindJumper, "jumper.dat", NumberedLines(16, {{5, "JOE"}, {6, "USER"}})},
      {KindTribbs, "tribbs.sys", NumberedLines(14, {{2, "JOE USER"}})},
      {KindDoor32Sys, "door32.sys", Lines({"0", "0", "0", "B", "1", "JOE USER"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk);
    DoorHarness h;
    h.WriteFile(c.on_disk, c.bytes);
    ASSERT_TRUE(Load(h, c.kind).returned);
    EXPECT_EQ(DoorSession.UserFirstName, "JOE");
    EXPECT_EQ(DoorSession.UserLastName, "USER");
  }
}

// The minutes, 10 against 20, tell which of the two files was read.
TEST(LoadDropFile, ExactNameWinsOverOtherCases) {
  DoorHarness h;
  h.WriteFile("door.sys", DoorSysWith("10", "GR"));
  h.WriteFile("DOOR.SYS", DoorSysWith("20", "GR"));
  ASSERT_TRUE(Load(h, KindDoorSys).returned);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 20);
}

TEST(LoadDropFile, LooksInTheDropFilePath) {
  DoorHarness h;
  // A decoy: 10 minutes would mean that the path was ignored.
  h.WriteFile("DOOR.SYS", DoorSysWith("10", "GR"));
  h.WriteFile("NODE2/Door.sys", DoorSysWith("20", "GR"));
  // /p is upper-cased with the rest of the argument and gets its "\".
  ASSERT_TRUE(Load(h, KindDoorSys, [] { ParseCommandLine(); }, {"/pnode2"}).returned);
  EXPECT_EQ(DoorSession.DropFilePath, "NODE2\\");
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 20);

  // An absolute directory, as a sysop gives it.
  const std::string dir = (h.dir() / "NODE2").string() + "\\";
  // Setting the field directly bypasses ParseCommandLine, which adds the closing "\" for /p, so
  // dir has to bring its own.
  ASSERT_TRUE(Load(h, KindDoorSys, [&] { DoorSession.DropFilePath = dir; }).returned);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 20);
}

TEST(LoadDropFile, MissingDirectoryIsAMissingFile) {
  DoorHarness h;
  // This file must not serve as a fallback when the given directory does not exist.
  h.WriteFile("DOOR.SYS", DoorSysWith("10", "GR"));
  const auto r = Load(h, KindDoorSys, [] { DoorSession.DropFilePath = "NOWHERE\\"; });
  EXPECT_FALSE(r.returned);
  EXPECT_NE(ScreenText(h).find("ERROR: Cannot load DOOR.SYS"), std::string::npos);
}

}  // namespace
