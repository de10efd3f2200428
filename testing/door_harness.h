// A whole door run in-process: a scripted World, a fresh emulated PC made
// current, a temporary directory that is the current directory for the run,
// the program's arguments, the units' start values, and the run itself
// through the exit chain. Tests look at what the run left: the bytes the
// caller got, the screen cells, the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/control_file.h"
#include "pc/machine.h"
#include "testing/booted_machine.h"
#include "testing/scripted_world.h"

namespace testing_support {

class DoorHarness {
 public:
  DoorHarness();
  ~DoorHarness();
  DoorHarness(const DoorHarness&) = delete;
  DoorHarness& operator=(const DoorHarness&) = delete;

  ScriptedWorld world;
  pc::Profile profile;

  // The run's directory.
  const std::filesystem::path& dir() const { return dir_; }
  void WriteFile(const std::string& relative, const std::string& bytes);
  std::string ReadFile(const std::string& relative) const;
  bool FileExists(const std::string& relative) const;
  // Door.Ctl in the run's directory, holding record.
  void WriteControlFile(const ControlRecord& record);
  // A small whole door for a DOOR.SYS caller (John Smith): a title, one
  // tagline, ten prompt files, and a control record choosing FOSSIL or
  // DigiBoard (neither: the door's own UART driver), with resident as the
  // machine's INT 14h driver.
  void WriteDriverDoor(pc::Int14Driver resident, bool fossil, bool digi);

  // Builds the machine from profile, sets the units' start values and runs
  // body as the program's main block with these arguments; returns the exit
  // code. The machine stays for inspection until the next Run.
  int Run(const std::function<void()>& body, const std::vector<std::string>& args = {});
  // Builds the machine and sets the units' start values without running
  // anything, for tests that call units one by one. The directory is the
  // current one until the harness ends.
  void Start(const std::vector<std::string>& args = {});

  pc::Machine& machine() { return booted_->machine; }
  // The live video memory: row and column 1-based, as the kit counts them.
  std::string VideoRow(int row) const;
  std::uint8_t VideoAttr(int column, int row) const;
  char VideoChar(int column, int row) const;

 private:
  void Build(const std::vector<std::string>& args);
  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
  std::unique_ptr<BootedMachine> booted_;
};

// The control record of the tests' and benchmarks' doors: Jane Doe's "The
// Test Pit", a DOOR.SYS caller on COM1 through the door's own UART driver,
// at most 60 minutes, the status line grey on blue. A test changes the
// fields it is about before it writes the record.
ControlRecord TestControlRecord();
// The bytes of Door.Ctl holding record.
std::string ControlFileBytes(const ControlRecord& record);

// A DOOR.SYS of 20 CR LF lines for a caller on COM1 at 38400 bps with this
// name, security level (line 15), minutes left (line 19) and graphics (line
// 20); every other line is "0".
std::string DoorSysFile(const std::string& name, const std::string& graphics = "GR",
                        const std::string& security = "100", const std::string& minutes = "45");

}  // namespace testing_support
