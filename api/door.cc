// The public calls of quilbo/door.h and quilbo/text.h over the kit's own
// units: the session, the caller's record, the log, the DOS clock.
#include "quilbo/door.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "api/out_stream.h"
#include "base/session.h"
#include "door/input.h"
#include "door/log.h"
#include "door/startup.h"
#include "door/text_helpers.h"
#include "pc/machine.h"
#include "quilbo/text.h"
#include "quilbo/version.h"
#include "runtime/files.h"
#include "runtime/halt.h"

namespace quilbo {

// Passes a door's calls in the public namespace on to the global, runtime and pc functions that do
// the work, turning kit strings into std::string on the way out. Session facts come from the
// shared DoorSession record, which the units fill. Only the start and the halt add a step of their
// own, for the output stream.
const char* KitVersion() { return QUILBO_VERSION_STRING; }

// RunDoor sets this name to the door's title before the main block runs, so a call from there
// replaces it.
void SetDoorName(std::string_view name) { DoorSession.DoorName = name; }

void StartSession() {
  // Drops text still held and clears the stream's error state before the session can write.
  StartOutStream();
  ::StartSession();
}

// What the door wrote last goes out first, as at the end of a program.
void Halt(int code) {
  // Must come first: the halt does not return here, so RunDoor's own flush after the main block is
  // skipped.
  FlushOutStream();
  runtime::Halt(code);
}

// Builds a copy, so a caller must ask again to see later changes in DoorSession.
SessionInfo Session() {
  SessionInfo info;
  info.first_name = DoorSession.UserFirstName.str();
  info.last_name = DoorSession.UserLastName.str();
  info.display_name = UserDisplayName().str();
  info.node = DoorSession.NodeNumber;
  info.security_level = DoorSession.SecurityLevel;
  info.local = DoorSession.LocalMode;
  info.ansi = DoorSession.GraphicsMode >= GraphicsAnsi;
  info.rip = DoorSession.GraphicsMode == GraphicsRip;
  info.bbs_name = DoorSession.BbsName.str();
  info.sysop_name = DoorSession.SysopFirstName.str();
  // The blank goes in only between two names: "Ann" and "Lee" give "Ann Lee", a last name alone
  // gives "Lee".
  if (!DoorSession.SysopLastName.empty()) {
    if (!info.sysop_name.empty()) info.sysop_name += ' ';
    info.sysop_name += DoorSession.SysopLastName.str();
  }
  return info;
}

// Without the leading :: the name would resolve to this function and recurse without end.
int TimeLeftMinutes() { return ::TimeLeftMinutes(); }

void WriteLogLine(std::string_view message) { ::WriteLogLine(message); }
void LogDoorEntry() { ::LogDoorEntry(); }
void LogDoorExit() { ::LogDoorExit(); }

std::string HostPath(std::string_view dos_path) { return runtime::HostPath(dos_path); }

void Delay(std::uint32_t ms) { pc::Delay(ms); }

std::string CenterText(std::string_view text) { return ::CenterText(text).str(); }
std::string ProperCase(std::string_view text) { return ::ProperCase(text).str(); }
std::string LowerCase(std::string_view text) { return ::LowerCase(text).str(); }
std::string DateText() { return ::DateText().str(); }
std::string TimeText() { return ::TimeText().str(); }
std::string ClockText() { return ::ClockText().str(); }
void Randomize() { ::Randomize(); }
std::int32_t Random(std::int32_t n) { return ::Random(n); }

}  // namespace quilbo
