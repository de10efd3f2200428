// The control file: its record read into the session, the /M suffix and the
// fall-back file, the messages when there is nothing to read, and the
// record's decode and encode shared with doorctl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "base/session.h"
#include "config/control_file.h"
#include "testing/door_harness.h"

using testing_support::DoorHarness;

namespace {

// A control record built byte by byte, independent of ControlRecord.
struct Record {
  // The record is 227 bytes, with the port as its last byte at 226. Filling it with zeros makes a
  // field that is not set read as empty text, false or 0.
  std::string bytes = std::string(227, '\0');
  // Stores a text as a length byte at the offset and the characters after it. Passing a length
  // makes that byte disagree with the text. Bytes past the new text are not cleared: "Door2.Ctl"
  // (9) written over "The Quilbo Test BBS" (19) leaves ten old characters behind it, so a reader
  // must go by the length byte.
  Record& Text(std::size_t at, const std::string& text, int length = -1) {
    bytes[at] = static_cast<char>(length < 0 ? static_cast<int>(text.size()) : length);
    bytes.replace(at + 1, text.size(), text);
    return *this;
  }
  Record& Byte(std::size_t at, int value) {
    bytes[at] = static_cast<char>(value);
    return *this;
  }
  // Writes the low byte first: 38400 is 0x9600, so four bytes at 218 become 00 96 00 00.
  Record& Little(std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
      bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return *this;
  }
};

// Each value differs from the zero fill except the flag at 215, so a field read from the wrong
// place is likely to show. The tests below change single fields of this record or cut it short.
Record Typical() {
  Record r;
  r.Text(81, "Jane").Text(112, "Doe").Text(143, "The Quilbo Test BBS");
  r.Byte(214, 11).Byte(215, 0).Byte(216, 1).Little(218, 38400, 4).Byte(222, 14).Byte(223, 4);
  r.Little(224, 90, 2).Byte(226, 2);
  return r;
}

// Keeps the exit code apart from whether the reader came back to its caller. Both are needed
// because the runs that end with an error message also give code 0.
struct RunResult {
  int code;
  bool returned;
};

// The flag is set only after the call, so it stays false when the reader ends the program instead
// of returning.
RunResult ReadIn(DoorHarness& h, const std::vector<std::string>& args = {}) {
  bool returned = false;
  const int code = h.Run(
      [&] {
        ReadControlFile("Door.Ctl");
        returned = true;
      },
      args);
  return {code, returned};
}

// Joins the 25 rows, counted from 1, with a line break after each, so a search for a message
// cannot match text that runs from one row into the next.
std::string Screen(const DoorHarness& h) {
  std::string s;
  for (int row = 1; row <= 25; ++row) s += h.VideoRow(row) + "\n";
  return s;
}

TEST(ReadControlFile, FieldsLandInTheSession) {
  DoorHarness h;
  h.WriteFile("Door.Ctl", Typical().bytes);
  ASSERT_TRUE(ReadIn(h).returned);
  const DoorSessionRecord& s = DoorSession;
  EXPECT_EQ(s.SysopFirstName, "Jane");
  EXPECT_EQ(s.SysopLastName, "Doe");
  EXPECT_EQ(s.BbsName, "The Quilbo Test BBS");
  EXPECT_EQ(s.DropFileKind, KindDoorSys);
  EXPECT_FALSE(s.UseDigiBoard);
  EXPECT_TRUE(s.UseFossil);
  EXPECT_EQ(s.LockedBaud, 38400);
  EXPECT_EQ(s.StatusForeground, 14);
  EXPECT_EQ(s.StatusBackground, 4);
  EXPECT_EQ(s.MaxTimeMinutes, 90);
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_EQ(Screen(h).find_first_not_of(" \n"), std::string::npos);  // nothing shown
}

TEST(ReadControlFile, ReaderDefaultsAndTheCommandLine) {
  DoorHarness h;
  h.WriteFile("Door.Ctl", Typical().bytes);
  bool returned = false;
  h.Run(
      [&] {
        // These five are set to the opposite of what is checked after the run, so the checks can
        // pass only if the reader itself sets them.
        DoorSession.LocalColorOn = false;
        DoorSession.StatusUpdatesOn = false;
        DoorSession.DorinfoGraphicsStep = true;
        DoorSession.UseEms = true;
        DoorSession.DosNetwork = true;
        ReadControlFile("Door.Ctl");
        returned = true;
      },
      {"/V", "/B2400", "/C4", "/N3"});
  ASSERT_TRUE(returned);
  EXPECT_TRUE(DoorSession.LocalColorOn);
  EXPECT_TRUE(DoorSession.StatusUpdatesOn);
  EXPECT_FALSE(DoorSession.DorinfoGraphicsStep);
  EXPECT_FALSE(DoorSession.UseEms);
  EXPECT_FALSE(DoorSession.DosNetwork);
  EXPECT_TRUE(DoorSession.LocalVideoOff);  // the parse runs after the defaults
  EXPECT_EQ(DoorSession.NodeNumber, 3);
  // The record's rate and port replace those of /B and /C.
  EXPECT_EQ(DoorSession.LockedBaud, 38400);
  EXPECT_EQ(DoorSession.ComPort, 2);
}

// The record holds kind 11 in every case, so any other result comes from the options. When both
// are given the last one wins, and a lower-case letter works too.
TEST(ReadControlFile, ModeOptionAppliedAfterTheRecord) {
  struct Case {
    std::vector<std::string> args;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {{}, KindDoorSys},         {{"/L"}, KindLocalLogon},        {{"/H"}, KindMaintenance},
      {{"/F"}, KindMaintenance}, {{"/L", "/H"}, KindMaintenance}, {{"/H", "/l"}, KindLocalLogon}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no options" : c.args.back());
    DoorHarness h;
    h.WriteFile("Door.Ctl", Typical().bytes);
    ASSERT_TRUE(ReadIn(h, c.args).returned);
    EXPECT_EQ(DoorSession.DropFileKind, c.kind);
  }
}

// The suffix goes on the name asked for, but not on the fall-back. With /M2 the reader tries
// Door2.Ctl and then zanbel.ctl; neither a plain Door.Ctl nor a zanbel2.ctl will do. /M123 keeps
// two characters and gives Door12.Ctl. The message names the file with its suffix, not the
// fall-back.
TEST(ReadControlFile, SuffixAndFallBack) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;  // each holds a record naming its file
    std::string used;                // "" when none is read
    std::string message;
  };
  const Case cases[] = {
      {{"/M2"}, {"Door2.Ctl", "Door.Ctl", "zanbel.ctl"}, "Door2.Ctl", ""},
      {{"/M2"}, {"Door.Ctl", "zanbel.ctl"}, "zanbel.ctl", ""},
      {{}, {"zanbel.ctl"}, "zanbel.ctl", ""},
      {{"/M2"}, {"zanbel2.ctl"}, "", "ERROR: Configuration file, Door2.Ctl, is missing!"},
      {{"/M2"}, {"Door.Ctl"}, "", "ERROR: Configuration file, Door2.Ctl, is missing!"},
      {{}, {}, "", "ERROR: Configuration file, Door.Ctl, is missing!"},
      {{"/M123"}, {"Door12.Ctl"}, "Door12.Ctl", ""},
      // Names as DOS wrote them are found whatever their case.
      {{}, {"DOOR.CTL"}, "DOOR.CTL", ""},
      {{"/m7"}, {"door7.ctl"}, "door7.ctl", ""},
      {{}, {"ZANBEL.CTL"}, "ZANBEL.CTL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.args.empty() ? std::string("no options") : c.args[0]) + ", expecting " +
                 (c.used.empty() ? c.message : c.used));
    DoorHarness h;
    // The file's own name goes in as the BBS name, so the session shows afterwards which of
    // several files was read.
    for (const std::string& f : c.files) h.WriteFile(f, Record(Typical()).Text(143, f).bytes);
    const RunResult r = ReadIn(h, c.args);
    EXPECT_EQ(r.code, 0);
    // The exit code is 0 in both outcomes; only the flag tells a record that was read from a
    // program that ended.
    EXPECT_EQ(r.returned, !c.used.empty());
    if (!c.used.empty()) {
      EXPECT_EQ(DoorSession.BbsName, c.used);
    } else {
      // Two bells, the message, two bells, then the pause.
      EXPECT_EQ(h.VideoRow(1).substr(0, c.message.size() + 1), c.message + " ");
      EXPECT_EQ(h.world.Beeps(), 4);
      EXPECT_GE(h.world.NowUs(), 2 * testing_support::ScriptedWorld::kSecond);
    }
  }
}

TEST(ReadControlFile, ShortFileEndsWithAMessage) {
  // 226 is the boundary: one byte less than a record, with only the port missing. An empty file
  // also counts as too short, not as missing.
  for (std::size_t size : {0, 1, 100, 226}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    DoorHarness h;
    h.WriteFile("Door.Ctl", Typical().bytes.substr(0, size));
    h.WriteFile("zanbel.ctl", Typical().bytes);  // not used: Door.Ctl is there
    bool returned = false;
    const int code = h.Run([&] {
      // 4 is neither the record's port, 2, nor zero, so finding it afterwards rules out both a
      // partly copied record and a cleared field. It is set inside the run, just before the read,
      // which is why this test does not use ReadIn.
      DoorSession.ComPort = 4;
      ReadControlFile("Door.Ctl");
      returned = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(returned);
    EXPECT_EQ(DoorSession.ComPort, 4);  // nothing of the record was taken
    EXPECT_NE(Screen(h).find("ERROR: Configuration file, Door.Ctl, is too short"),
              std::string::npos);
    EXPECT_EQ(h.world.Beeps(), 4);
  }
}

TEST(ReadControlFile, ReadOnlyFileCountsAsMissing) {
  // Root is not held back by permission bits, so the file would open and the expected message
  // would not appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root opens a read-only file for writing";
  DoorHarness h;
  h.WriteFile("Door.Ctl", Typical().bytes);
  // The permissions are replaced, not added to, which leaves the owner reading and nothing else.
  // There is no zanbel.ctl here, so the fall-back cannot hide the failure.
  std::filesystem::permissions(h.dir() / "Door.Ctl", std::filesystem::perms::owner_read);
  const RunResult r = ReadIn(h);
  EXPECT_FALSE(r.returned);
  EXPECT_NE(Screen(h).find("ERROR: Configuration file, Door.Ctl, is missing!"), std::string::npos);
}

TEST(ReadControlFile, DirectoryCountsAsMissing) {
  DoorHarness h;
  // A directory with the right name must not stop the search: the name "Jane" checked below can
  // only come from zanbel.ctl.
  std::filesystem::create_directory(h.dir() / "Door.Ctl");
  h.WriteFile("zanbel.ctl", Typical().bytes);
  ASSERT_TRUE(ReadIn(h).returned);
  EXPECT_EQ(DoorSession.SysopFirstName, "Jane");
}

TEST(ReadControlFile, TextLengthsAndLongFiles) {
  DoorHarness h;
  const std::string forty(40, 'F');
  Record r = Typical();
  // The 30 characters fill offsets 82 to 111, right up to the next length byte at 112. A length of
  // 40 taken literally would run into the last name; it is cut to 30.
  r.Text(81, forty.substr(0, 30), 40);  // a length byte beyond the field's width
  // The letters are in the record but the length is 0, so the name must come out empty.
  r.Text(112, "Doe", 0);
  r.Text(143, std::string(70, 'B'), 255);
  // Only the first 227 bytes count. A second record with another name and eight stray bytes
  // follow, and neither may reach the session.
  h.WriteFile("Door.Ctl", r.bytes + Record().Text(81, "Second").bytes + "trailing");
  ASSERT_TRUE(ReadIn(h).returned);
  EXPECT_EQ(DoorSession.SysopFirstName, std::string(30, 'F'));
  EXPECT_EQ(DoorSession.SysopLastName, "");
  EXPECT_EQ(DoorSession.BbsName, std::string(70, 'B'));
}

TEST(ReadControlFile, GarbageIsTakenAsItIs) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 20; ++round) {
    // Sizes run from 227 to 474 bytes, so each file holds at least one whole record and most have
    // a tail to be ignored.
    std::string bytes(227 + static_cast<std::size_t>(round) * 13, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(gen));
    DoorHarness h;
    h.WriteFile("Door.Ctl", bytes);
    ASSERT_TRUE(ReadIn(h).returned) << round;
    // The cast keeps bytes above 127 from turning negative where char is signed, which would spoil
    // the comparisons and the shift below.
    const auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    EXPECT_EQ(DoorSession.SysopFirstName.size(), std::min<std::size_t>(u(81), 30));
    EXPECT_EQ(DoorSession.BbsName.view(), bytes.substr(144, std::min<std::size_t>(u(143), 70)));
    EXPECT_EQ(DoorSession.DropFileKind, u(214));
    EXPECT_EQ(DoorSession.UseDigiBoard, u(215) != 0);
    EXPECT_EQ(DoorSession.MaxTimeMinutes, u(224) | u(225) << 8);
    EXPECT_EQ(DoorSession.ComPort, u(226));
  }
}

TEST(ApplyControlFileSuffix, Table) {
  struct Case {
    std::string name, suffix, result;
  };
  // Long names are cut in stages. The whole name is cut to 79 characters first: with 80 D's that
  // leaves "C:\" and 76 D's, which is then a base name without an extension, kept to 8. With 66
  // D's the name is 78 long and stays whole, but its directory part of 70 is kept to 67, which
  // drops two D's and the closing backslash.
  const Case cases[] = {
      {"Door.Ctl", "2", "Door2.Ctl"},
      {"Door.Ctl", "", "Door.Ctl"},
      {"Door.Ctl", "12", "Door12.Ctl"},
      {"C:\\DOORS\\Door.Ctl", "3", "C:\\DOORS\\Door3.Ctl"},
      {"C:Door.Ctl", "3", "C:Door3.Ctl"},
      {"LongBaseName.Ctl", "2", "LongBase2.Ctl"},  // base names keep 8 characters
      {"Door.Control", "2", "Door2.Con"},          // extensions keep 4 with the dot
      {"Door", "2", "Door2"},
      {"a.b.c", "1", "a1.b.c"},                          // the first dot starts the extension
      {"C:\\A.B\\Door.Ctl", "1", "C:\\A.B\\Door1.Ctl"},  // dots in directories do not count
      {".ctl", "5", "5.ctl"},
      {"C:\\" + std::string(80, 'D') + "\\Door.Ctl", "1", "C:\\DDDDDDDD1"},  // cut to 79 first
      {"C:\\" + std::string(66, 'D') + "\\Door.Ctl", "1",
       "C:\\" + std::string(64, 'D') + "Door1.Ctl"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.Start();
    // The suffix is put straight into the session, so the table tests the joining of names apart
    // from the parsing of /M.
    DoorSession.ControlFileSuffix = c.suffix;
    EXPECT_EQ(ApplyControlFileSuffix(c.name), c.result) << c.name << " with " << c.suffix;
  }
}

TEST(ControlRecord, DecodeThenEncodeKeepsEveryByte) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    // Random bytes include lengths beyond a field's width, characters behind a text's end and
    // flags other than 0 or 1. All must survive the round trip, so plain values alone are not
    // enough for Encode to work from.
    std::array<std::uint8_t, kControlRecordSize> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(gen));
    EXPECT_EQ(ControlRecord::Decode(bytes.data()).Encode(), bytes) << round;
  }
}

TEST(ControlRecord, EncodeWritesOnlyWhatChanged) {
  std::array<std::uint8_t, kControlRecordSize> bytes{};
  // Neighbouring bytes differ in this pattern, so a byte that is moved or cleared shows up in the
  // comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
  // The pattern would give 0xF4 here, a length beyond the 30 characters of the field; 5 makes it
  // an ordinary name.
  bytes[81] = 5;
  bytes[215] = 0x40;  // a flag stored as some non-zero byte

  ControlRecord r = ControlRecord::Decode(bytes.data());
  r.SysopFirstName = "Al";
  r.ComPort = 9;
  const auto out = r.Encode();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Offsets 81 to 111 are the changed first name with its length byte, checked separately below.
    // Everything else but the port must match, including the 0x40 flag.
    if (i >= 81 && i < 112) continue;
    if (i == 226) continue;
    EXPECT_EQ(out[i], bytes[i]) << "byte " << i;
  }
  EXPECT_EQ(out[81], 2);
  EXPECT_EQ(out[82], 'A');
  EXPECT_EQ(out[83], 'l');
  // A changed text rewrites its whole field: nothing of the old pattern may remain behind "Al".
  for (std::size_t i = 84; i < 112; ++i) EXPECT_EQ(out[i], 0) << "tail of the name, byte " << i;
  EXPECT_EQ(out[226], 9);

  r.UseDigiBoard = false;
  r.UseFossil = true;
  const auto flags = r.Encode();
  EXPECT_EQ(flags[215], 0);
  // The pattern leaves 0x7D at 216, which already means true. Setting the flag to true again is no
  // change, so 0x7D stays and is not turned into 1.
  EXPECT_EQ(flags[216], bytes[216] != 0 ? bytes[216] : 1);
}

}  // namespace
