// Running a door on the Quilbo kit: the one call that does everything
// around the door's own flow, opening and ending the session, what the
// session knows about the caller, the time left and the session log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quilbo/version.h"

namespace quilbo {

// The door's own flow. It runs once the caller's line, the sysop's screen
// and the emulated PC are ready; it calls StartSession first and ends with
// Halt (returning from it ends the door as Halt(0) does).
using MainBlock = std::function<void()>;

struct DoorProgram {
  // The door's title (the status line, the local logon, the help screen of
  // the door's own /? option) and its one-line description (that help
  // screen).
  std::string_view title;
  std::string_view description;
  MainBlock main_block;
  // The name the program goes by in its --help, --version and the lines it
  // writes on standard error; empty: the base name of argv[0].
  std::string_view program_name;
  // The door's own version for --version; empty: the kit's.
  std::string_view version;
  // The first paragraph of --help; empty: "Runs <title> for one caller."
  // and the description.
  std::string_view summary;
};

// Runs the door for one caller, as a BBS starts it: reads the host options
// (--line, --screen, --drive, ... and --help, --version), maps DOS paths,
// takes the signals, opens the caller's line and the sysop's screen, serves
// the console for quilbo-spy, builds the machine the kit runs on and runs
// the main block through the exit chain. The door's own slash options
// (/L, /N, /P, ...) are read by StartSession. Returns the program's exit
// status: return it from main(). One door runs in a process, once.
int RunDoor(int argc, char** argv, const DoorProgram& door);
int RunDoor(int argc, char** argv, std::string_view title, std::string_view description,
            MainBlock main_block);

// The name on the status line and the blanked local screen (the title
// unless the door sets another before StartSession); up to 50 characters.
void SetDoorName(std::string_view name);

// Opens the session: the control file "Door.Ctl" and the command line, the
// drop file, the serial driver and the caller's line, the RIP probe and the
// start-up report. Once, before anything is shown. A session that cannot
// open (no control file, a port that does not open) ends the door here.
void StartSession();

// Ends the door: runs the exit chain (the serial port is drained and
// released, the local screen restored) and unwinds to RunDoor, which
// returns the code. Every end the door decides itself is Halt(0). The kit
// ends a session the same way when the caller hangs up, the time is up,
// the sysop drops the caller or no key comes within the idle limit: any
// call that sends or waits may not return. Door code must let that unwind
// pass (a catch (...) rethrows).
[[noreturn]] void Halt(int code = 0);

// What the drop file and the control file told the session.
struct SessionInfo {
  std::string first_name;    // the caller's, proper-cased: "John"
  std::string last_name;     // "Smith"
  std::string display_name;  // "John Smith"
  int node = 1;
  int security_level = 0;
  bool local = false;  // no caller on a line: a local logon
  bool ansi = false;   // the caller's terminal shows ANSI colour
  bool rip = false;    // ... RIPscrip graphics
  std::string bbs_name;
  std::string sysop_name;
};
SessionInfo Session();

// Whole minutes the caller has left, the sysop's changes included.
int TimeLeftMinutes();

// The session log DoOR.LOG in the door directory, shared by every node:
// one line with the time of day in front (up to 255 characters in all).
void WriteLogLine(std::string_view message);
// The two lines every door writes: the caller entering (after
// StartSession), and leaving with the farewell screen (before Halt).
void LogDoorEntry();
void LogDoorExit();

// The Linux path a DOS-style name of the door's maps to ("ONELINER.TXT",
// "C:\\BBS\\DOOR.SYS"), by the drive mapping of --drive: for files the door
// opens itself.
std::string HostPath(std::string_view dos_path);

// Waits this long, still watching carrier, the sysop's keys and the signals
// that end the door.
void Delay(std::uint32_t ms);

}  // namespace quilbo
