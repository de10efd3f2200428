/*
 * Gives a test a disposable place to run a door in. A test fills in the profile and the scripted
 * world and writes the files the door will look for; then Start or Run goes through Build, which
 * boots a new machine, enters the temporary directory and resets the units. Reads of the screen go
 * to that machine's video memory, so they need a Start or Run first. The current directory, path
 * mapper and run-error screen are shared by the whole process, so the destructor puts back or
 * clears each of them.
 */
#include "testing/door_harness.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/session.h"
#include "door/units.h"
#include "host/dos_path.h"
#include "runtime/args.h"
#include "runtime/files.h"
#include "runtime/halt.h"

namespace testing_support {

DoorHarness::DoorHarness() {
  old_cwd_ = std::filesystem::current_path();
  // mkdtemp replaces the six X's in place, so the name has to sit in a writable string and is read
  // back from it.
  std::string templ = (std::filesystem::temp_directory_path() / "quilbo-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
}

DoorHarness::~DoorHarness() {
  booted_.reset();
  std::error_code ec;
  // The process has to leave the directory before it is removed. The error_code forms report
  // failure without throwing, which a destructor must not do.
  std::filesystem::current_path(old_cwd_, ec);
  std::filesystem::remove_all(dir_, ec);
  runtime::SetPathMapper(nullptr);
  // The units' run-error screen draws on this harness's machine, which is
  // gone: a later test in the same process must not reach it.
  runtime::SetRunErrorScreen(nullptr);
}

void DoorHarness::WriteFile(const std::string& relative, const std::string& bytes) {
  const std::filesystem::path p = dir_ / relative;
  // A name such as Prompts/Enter1.ANS needs its directory made first, as an ofstream creates none.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened reads as an empty string; FileExists tells a missing file from an
// empty one.
std::string DoorHarness::ReadFile(const std::string& relative) const {
  std::ifstream in(dir_ / relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool DoorHarness::FileExists(const std::string& relative) const {
  return std::filesystem::exists(dir_ / relative);
}

void DoorHarness::WriteControlFile(const ControlRecord& record) {
  WriteFile("Door.Ctl", ControlFileBytes(record));
}

void DoorHarness::WriteDriverDoor(pc::Int14Driver resident, bool fossil, bool digi) {
  // Build copies the profile into the machine, so this has to come before Start or Run to have
  // effect.
  profile.int14 = resident;
  ControlRecord r = TestControlRecord();
  r.UseFossil = fossil;
  r.UseDigiBoard = digi;
  WriteControlFile(r);
  WriteFile("DOOR.SYS", DoorSysFile("JOHN SMITH"));
  WriteFile("TAGLINES.TAG", "Hi, Bob!\r\n");
  WriteFile("Prompts/Quilbo.ans", "QUILBO\r\n");
  for (int n = 1; n <= 10; ++n) {
    WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS", "Press a key");
  }
}

void DoorHarness::Build(const std::vector<std::string>& args) {
  // Without this reset, make_unique would build the new machine while the old one was still alive
  // and current.
  booted_.reset();
  booted_ = std::make_unique<BootedMachine>(world, profile);
  std::filesystem::current_path(dir_);
  // The program's own mapper, with no drive given: names are found without
  // regard to case, as they are for the program.
  runtime::SetPathMapper([](std::string_view dos_path) { return host::MapDosPath(dos_path, {}); });
  runtime::SetProgramArguments(args);
  StartUnits();
}

void DoorHarness::Start(const std::vector<std::string>& args) { Build(args); }

int DoorHarness::Run(const std::function<void()>& body, const std::vector<std::string>& args) {
  Build(args);
  return runtime::RunProgram(body);
}

char DoorHarness::VideoChar(int column, int row) const {
  // A cell is two bytes, character then attribute, 80 cells to a row. Column 3 of row 2 is cell
  // 82, so its character is at byte 164 and its attribute at 165.
  return static_cast<char>(booted_->machine.VideoMemory()[((row - 1) * 80 + (column - 1)) * 2]);
}

std::uint8_t DoorHarness::VideoAttr(int column, int row) const {
  return booted_->machine.VideoMemory()[((row - 1) * 80 + (column - 1)) * 2 + 1];
}

std::string DoorHarness::VideoRow(int row) const {
  std::string s;
  for (int c = 1; c <= 80; ++c) s += VideoChar(c, row);
  return s;
}

ControlRecord TestControlRecord() {
  ControlRecord r;
  r.SysopFirstName = "Jane";
  r.SysopLastName = "Doe";
  r.BbsName = "The Test Pit";
  r.DropFileKind = KindDoorSys;
  r.StatusForeground = 7;
  r.StatusBackground = 1;
  r.MaxTimeMinutes = 60;
  r.ComPort = 1;
  return r;
}

std::string ControlFileBytes(const ControlRecord& record) {
  const auto bytes = record.Encode();
  return std::string(bytes.begin(), bytes.end());
}

std::string DoorSysFile(const std::string& name, const std::string& graphics,
                        const std::string& security, const std::string& minutes) {
  std::string s;
  for (int line = 1; line <= 20; ++line) {
    switch (line) {
      case 1: s += "COM1:"; break;
      case 5: s += "38400"; break;
      case 10: s += name; break;
      case 15: s += security; break;
      case 19: s += minutes; break;
      case 20: s += graphics; break;
      // The filler keeps every later field on its own line number, since the fields are known by
      // position alone.
      default: s += "0"; break;
    }
    s += "\r\n";
  }
  return s;
}

}  // namespace testing_support
