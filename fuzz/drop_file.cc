// The drop-file loader on a drop file of the input's bytes.
//
// Input: byte 0 picks the kind (low 4 bits: 0 to 15) and, with bit 4, a
// drop-file directory "drop\" instead of the current one; byte 1 is the node
// number; bytes 2 and 3 the time cap (little-endian); the rest is the drop
// file, written under the name that kind reads (for the local logon, kind 1,
// the rest is typed at the local keyboard instead).
//
// Rules checked: a drop file that is there is read and the loader returns
// (only a PCBOARD.SYS shorter than its 128-byte record ends the program,
// with the run-time's input/output error 100); afterwards the caller's
// names are in capitals, AnsiCapable says whether the graphics mode is 3 or
// more, and the time limit is not above the cap.
#include <string>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

// The name the loader looks for, or empty for the kinds that read no file.
std::string FileNameOfKind(std::uint8_t kind, std::uint8_t node) {
  switch (kind) {
    case KindDorinfoStepped:
    case KindDorinfoNode: return "DORINFO" + NodeSuffix(node).str() + ".DEF";
    case KindDorinfoOne: return "DORINFO1.DEF";
    case KindPcboardA: return "PCBOARD.SYS";
    case KindPcboardBRip:
    case KindPcboardB: return "PCBoard.Sys";
    case KindChainTxt: return "chain.txt";
    case KindInfoBbs: return "info.bbs";
    case KindDoorSys: return "DOOR.SYS";
    case KindSfdoors: return "SFDOORS.DAT";
    case KindJumper: return "JUMPER.DAT";
    case KindTribbs: return "TRIBBS.SYS";
    case KindDoor32Sys: return "DOOR32.SYS";
    default: return {};
  }
}

bool IsPcboard(std::uint8_t kind) {
  return kind == KindPcboardA || kind == KindPcboardBRip || kind == KindPcboardB;
}

bool HasSmallLetter(std::string_view s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

}  // namespace

int DropFile(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Reset(60 * fuzz_support::kSecond);
  fuzz_support::InputReader in(data, size);
  const std::uint8_t head = in.Byte();
  const std::uint8_t kind = head & 0x0F;
  const bool in_directory = (head & 0x10) != 0;
  const std::uint8_t node = in.Byte();
  const std::uint8_t cap_low = in.Byte();
  const auto max_time = static_cast<std::uint16_t>(in.Byte() << 8 | cap_low);
  const std::string body = in.Rest();

  const std::string name = FileNameOfKind(kind, node);
  if (!name.empty()) fuzz_support::WriteFile((in_directory ? "drop/" : "") + name, body);
  if (kind == KindLocalLogon) {
    // The name typed at the local logon, and the answer to a second
    // question if one is asked.
    fuzz_support::World().TypeText(body.substr(0, body.find('\r')) + "\r");
    fuzz_support::World().TypeText("SMITH\r", fuzz_support::kSecond);
  }

  bool returned = false;
  const fuzz_support::RunResult run = fuzz_support::RunDoor([&] {
    DoorSessionRecord& s = DoorSession;
    s.DropFileKind = kind;
    s.NodeNumber = node;
    s.MaxTimeMinutes = max_time;
    s.DropFilePath = in_directory ? "drop\\" : "";
    s.SysopFirstName = "Jane";
    s.SysopLastName = "Doe";
    LoadDropFile();
    returned = true;
  });
  if (run.script_exhausted) Fail("the drop-file loader waited for ever");

  const bool short_pcboard = IsPcboard(kind) && body.size() < 128;
  if (short_pcboard) {
    if (returned || run.exit_code != 100) Fail("a short PCBOARD.SYS did not end with error 100");
    return 0;
  }
  if (!returned)
    Fail("a drop file that is there was not read (exit code " + std::to_string(run.exit_code) +
         ")");

  const DoorSessionRecord& s = DoorSession;
  if (HasSmallLetter(s.UserFirstName) || HasSmallLetter(s.UserLastName))
    Fail("caller's names not in capitals");
  if (s.AnsiCapable != (s.GraphicsMode >= GraphicsAnsi))
    Fail("AnsiCapable does not follow the graphics mode");
  if (std::int32_t{s.TimeLimitMinutes} > std::int32_t{s.MaxTimeMinutes})
    Fail("time limit above the cap");
  return 0;
}

}  // namespace fuzz_targets
