// Whatever bytes a drop file holds, every reader ends the way the door
// promises: it returns with what it could take (missing lines read as
// empty), or reports a file it cannot open, or, for the binary PCBOARD.SYS
// cut short, ends with the read error. Run under the sanitizers, these also
// catch a reader that reads past its buffers.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "drop_test_support.h"

using drop_test::Load;
using drop_test::NumberedLines;
using drop_test::ScreenText;
using testing_support::DoorHarness;

namespace {

// Crosses thirteen reader kinds with fifteen malformed inputs, then pins down exact results for
// directories, empty files, line ends, the end mark and overlong lines. A case prepares its file
// in a DoorHarness, and Load selects the reader by kind and runs the real loader. Results are read
// from the global DoorSession, which a load overwrites, so checks must follow the Load they belong
// to. LoadResult tells the endings apart: returned with code 0, not returned with code 0 for a
// file that cannot be opened, not returned with code 100 for a short binary record.
struct Reader {
  std::uint8_t kind;
  std::string file;
  // True for PCBOARD.SYS, read as a fixed 128-byte record: too few bytes end the run, where a text
  // reader takes missing lines as empty.
  bool binary;
};

const Reader kReaders[] = {
    {KindDorinfoStepped, "DORINFO1.DEF", false},
    {KindDorinfoNode, "DORINFO1.DEF", false},
    {KindDorinfoOne, "DORINFO1.DEF", false},
    {KindPcboardA, "PCBOARD.SYS", true},
    {KindPcboardBRip, "PCBOARD.SYS", true},
    {KindPcboardB, "PCBOARD.SYS", true},
    {KindChainTxt, "chain.txt", false},
    {KindInfoBbs, "info.bbs", false},
    {KindDoorSys, "DOOR.SYS", false},
    {KindSfdoors, "SFDOORS.DAT", false},
    {KindJumper, "JUMPER.DAT", false},
    {KindTribbs, "TRIBBS.SYS", false},
    {KindDoor32Sys, "DOOR32.SYS", false},
};

std::string RandomBytes(unsigned seed, std::size_t n) {
  std::mt19937 gen(seed);
  // The distribution draws int because the standard allows no character type here; the cast then
  // narrows each value to a byte.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(byte(gen));
  return s;
}

struct Input {
  std::string name;
  std::string bytes;
};

std::vector<Input> BadInputs() {
  std::vector<Input> inputs = {
      {"empty file", ""},
      {"one line", "COM1:\r\n"},
      {"long lines", ""},
      {"NUL bytes", std::string(4096, '\0')},
      {"1Ah in the middle",
       NumberedLines(3, {{1, "COM1:"}}) + "\x1A" + NumberedLines(60, {{1, "1"}})},
      {"bare LF line ends", "COM1:\n19200\nJOHN SMITH\n1\n2\n3\n4\n5\n6\n7\n8\n9\n"},
      {"CR only, no LF", std::string(300, '\r')},
      {"blanks only", std::string(5000, ' ')},
      {"high bytes", std::string(3000, '\xFF')},
  };
  // Index 2 is the "long lines" entry, so a new entry placed before it would receive this text
  // instead.
  for (int i = 0; i < 60; ++i)
    inputs[2].bytes += std::string(5000, static_cast<char>('0' + i % 10)) + "\r\n";
  // Sizes run from 700 to 4200 bytes, so the binary readers get a full record of random data too.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    inputs.push_back({"random " + std::to_string(seed), RandomBytes(seed, seed * 700)});
  }
  return inputs;
}

TEST(BadInput, EveryReaderTakesAnyBytes) {
  const std::vector<Input> inputs = BadInputs();
  for (const Reader& reader : kReaders) {
    for (const Input& input : inputs) {
      SCOPED_TRACE(reader.file + " (kind " + std::to_string(reader.kind) + "): " + input.name);
      DoorHarness h;
      h.WriteFile(reader.file, input.bytes);
      const auto r = Load(h, reader.kind);
      // The empty file, the single line (7 bytes) and the bare LF text (41 bytes) fall short of
      // the record. The 1Ah input has 11 + 1 + 121 = 133 bytes and must therefore load.
      if (reader.binary && input.bytes.size() < 128) {
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.exit_code, 100);
      } else {
        EXPECT_TRUE(r.returned);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(ScreenText(h).find("ERROR"), std::string::npos);
      }
      EXPECT_LE(DoorSession.UserFirstName.size(), 17u);
      EXPECT_LE(DoorSession.UserLastName.size(), 17u);
      // The limit is signed and a negative one passes the cap, so only the upper side is bounded.
      EXPECT_LE(DoorSession.TimeLimitMinutes, 999);
    }
  }
}

TEST(BadInput, DirectoryInPlaceOfTheFileIsAMissingFile) {
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.file + " (kind " + std::to_string(reader.kind) + ")");
    DoorHarness h;
    // The name exists but cannot be opened as a file. The binary readers must report this as well,
    // with code 0, not as read error 100.
    std::filesystem::create_directory(h.dir() / reader.file);
    const auto r = Load(h, reader.kind);
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(ScreenText(h).find("ERROR: "), std::string::npos);
  }
}

TEST(BadInput, EmptyFilesGiveTheEmptyDefaults) {
  struct Case {
    std::uint8_t kind;
    std::string file;
    std::uint8_t graphics;
    bool local;
  };
  const Case cases[] = {
      {KindDorinfoNode, "DORINFO1.DEF", 1, true}, {KindDorinfoStepped, "DORINFO1.DEF", 2, true},
      {KindDorinfoOne, "DORINFO1.DEF", 2, true},  {KindDoorSys, "DOOR.SYS", 1, true},
      {KindChainTxt, "chain.txt", 3, false},  // empty flags are not "0"
      {KindInfoBbs, "info.bbs", 1, false},        {KindSfdoors, "SFDOORS.DAT", 1, true},
      {KindJumper, "JUMPER.DAT", 1, true},        {KindTribbs, "TRIBBS.SYS", 1, true},
      {KindDoor32Sys, "DOOR32.SYS", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " (kind " + std::to_string(c.kind) + ")");
    DoorHarness h;
    h.WriteFile(c.file, "");
    // The presets tell a field that was emptied from one never touched: "OLD" has to vanish, while
    // the BBS name has to survive in the formats that do not carry it.
    ASSERT_TRUE(Load(h, c.kind, [] {
                  DoorSession.BbsName = "Control BBS";
                  DoorSession.UserFirstName = "OLD";
                }).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
    EXPECT_EQ(DoorSession.UserFirstName, "");
    EXPECT_EQ(DoorSession.UserLastName, "");
    EXPECT_EQ(DoorSession.TimeLimitMinutes, 0);
    EXPECT_EQ(DoorSession.BaudRate, 0);
    // Only CHAIN.TXT names the BBS, and an empty line empties it.
    EXPECT_EQ(DoorSession.BbsName, c.kind == KindChainTxt ? "" : "Control BBS");
  }
}

// Drop files from a BBS on Linux end their lines with a bare LF; a file that
// mixes both line ends, as one edited by hand may, reads line by line too.
TEST(BadInput, BareLineFeedsEndLines) {
  DoorHarness h;
  h.WriteFile("info.bbs", "JOHN SMITH\n38400\n1\n100\nFALSE\n\n60\nTRUE\n");
  ASSERT_TRUE(Load(h, KindInfoBbs).returned);
  EXPECT_EQ(DoorSession.UserFirstName, "JOHN");
  EXPECT_EQ(DoorSession.UserLastName, "SMITH");
  EXPECT_EQ(DoorSession.BaudRate, 38400);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 60);
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsAnsi);

  h.WriteFile("DOOR.SYS", "COM2:\r\n19200\n8\r\n1\n19200\r\n");
  ASSERT_TRUE(Load(h, KindDoorSys).returned);
  EXPECT_EQ(DoorSession.ComPort, 2);
  EXPECT_FALSE(DoorSession.LocalMode);
  EXPECT_EQ(DoorSession.BaudRate, 19200);
}

TEST(BadInput, EndOfFileMarkEndsTheFile) {
  DoorHarness h;
  std::string door_sys = NumberedLines(
      20, {{1, "COM1:"}, {5, "9600"}, {10, "JOHN SMITH"}, {15, "100"}, {19, "30"}, {20, "GR"}});
  door_sys.insert(door_sys.find("100"), "\x1A");
  h.WriteFile("DOOR.SYS", door_sys);
  ASSERT_TRUE(Load(h, KindDoorSys).returned);
  EXPECT_EQ(DoorSession.UserFirstName, "JOHN");
  EXPECT_EQ(DoorSession.BaudRate, 9600);
  EXPECT_EQ(DoorSession.SecurityLevel, 0);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 0);
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsNone);
}

TEST(BadInput, LongLinesAreCutAndTheRestSkipped) {
  DoorHarness h;
  h.WriteFile("DOOR.SYS", NumberedLines(20, {{1, "COM2:" + std::string(10000, 'x')},
                                             {5, std::string(300, '9')},
                                             {10, "JOHN " + std::string(4000, 'Q')},
                                             {19, "30"},
                                             {20, "GR"}}));
  ASSERT_TRUE(Load(h, KindDoorSys).returned);
  EXPECT_EQ(DoorSession.ComPort, 0);
  EXPECT_EQ(DoorSession.BaudRate, 0);  // 255 nines leave the 32-bit range
  EXPECT_EQ(DoorSession.UserLastName, std::string(17, 'Q'));
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 30);  // the lines after are still in place
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsAnsi);
}

}  // namespace
