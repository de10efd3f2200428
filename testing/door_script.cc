// The installed test support of quilbo/testing.h: a door's main block run
// on the scripted World by the harness the kit's own tests use.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/out_stream.h"
#include "base/session.h"
#include "config/control_file.h"
#include "quilbo/testing.h"
#include "testing/door_harness.h"

namespace quilbo::testing {

namespace {

// A control file with the script's fields: the status line white on blue,
// an hour at most, port 1.
std::string ControlFileFor(const Script& script) {
  // Fields not set below keep what Decode makes of a default record's bytes.
  ControlRecord record = ControlRecord::Decode(ControlRecord{}.bytes.data());
  // The name splits at its first blank: "Jane van Doe" gives "Jane" and "van Doe". With no blank,
  // substr takes the whole name as the first name and the last name is left as decoded.
  const std::size_t blank = script.sysop_name.find(' ');
  record.SysopFirstName = script.sysop_name.substr(0, blank);
  if (blank != std::string::npos) record.SysopLastName = script.sysop_name.substr(blank + 1);
  record.BbsName = script.bbs_name;
  record.DropFileKind = script.door_sys ? KindDoorSys : KindLocalLogon;
  record.StatusForeground = 15;
  record.StatusBackground = 1;
  record.MaxTimeMinutes = 60;
  record.ComPort = 1;
  const auto bytes = record.Encode();
  return std::string(bytes.begin(), bytes.end());
}

std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Directories get no entry of their own, but the walk still goes into them, so a key can be a
    // path such as Prompts/Enter1.ANS.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(entry.path(), dir).string()] = bytes.str();
  }
  return files;
}

}  // namespace

std::string DoorSys(std::string_view caller_name, int minutes_left) {
  return testing_support::DoorSysFile(std::string(caller_name), "GR", "100",
                                      std::to_string(minutes_left));
}

// The files, keys, answers and hang-up are all in place before Run, because the world acts on them
// while the door runs. The harness and its directory go when this returns, so whatever the caller
// may want to look at is copied into the outcome.
Outcome RunScripted(const MainBlock& main_block, const Script& script) {
  testing_support::DoorHarness harness;
  // A Door.Ctl given by the script takes the place of the one made from its fields.
  if (script.files.count("Door.Ctl") == 0) harness.WriteFile("Door.Ctl", ControlFileFor(script));
  for (const auto& [name, bytes] : script.files) harness.WriteFile(name, bytes);
  harness.world.TypeText(script.sysop_types);
  for (const auto& [pattern, reply] : script.caller_answers) {
    harness.world.CallerAnswers(pattern, reply);
  }
  if (!script.caller_hangs_up_on.empty()) harness.world.HangUpOn(script.caller_hangs_up_on);
  Outcome outcome;
  outcome.exit_code = harness.Run(
      [&main_block] {
        main_block();
        // Flushed inside the program body, so that text still held in the stream when the main
        // block returns is sent before the run ends and Sent is read.
        FlushOutStream();
      },
      script.arguments);
  outcome.caller_received = harness.world.Sent();
  // Rows count from 1 on the machine but from 0 in the outcome: row 1 becomes screen[0].
  for (int row = 1; row <= 25; ++row) outcome.screen.push_back(harness.VideoRow(row));
  // This holds the files the script supplied as well as those the door wrote or changed.
  outcome.files = FilesIn(harness.dir());
  return outcome;
}

}  // namespace quilbo::testing
