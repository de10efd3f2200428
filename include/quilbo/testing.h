// Testing a door in-process: its main block runs on a scripted machine in
// a scratch door directory, in virtual time (a session of minutes takes
// milliseconds), with the sysop's keys and the caller's bytes given
// beforehand; the test then reads what the caller received, the sysop's
// screen and the files the door left. Link Quilbo::testing (pkg-config:
// quilbo-testing). Sessions run one after another in one process.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quilbo/door.h"

namespace quilbo::testing {

struct Script {
  // The door's own options ("/L" for a local logon, "/N2", ...).
  std::vector<std::string> arguments;
  // Files in the door directory when the door starts, by name
  // ("DOOR.SYS", "Prompts/Enter1.ANS"). A Door.Ctl given here is used as
  // it is; without one, one is made from the fields below.
  std::map<std::string, std::string> files;
  // The control file's fields: the BBS, its sysop ("First Last"), and the
  // drop file the door reads (DOOR.SYS, for a caller on COM1 through the
  // door's own UART driver, or, with door_sys false, a local logon).
  std::string bbs_name = "Test BBS";
  std::string sysop_name = "Sam Sysop";
  bool door_sys = true;
  // Keys the sysop types, one byte a key, waiting from the start.
  std::string sysop_types;
  // What the caller sends when the door's output to the caller first
  // contains a text, in order ({"Add a line", "y"}).
  std::vector<std::pair<std::string, std::string>> caller_answers;
  // The caller hangs up once the door's output contains this (empty: not).
  std::string caller_hangs_up_on;
};

struct Outcome {
  int exit_code = 0;
  std::string caller_received;               // every byte sent to the caller
  std::vector<std::string> screen;           // the sysop's 25 rows of 80 characters
  std::map<std::string, std::string> files;  // the door directory's files
};

// A DOOR.SYS for a caller on COM1 at 38400 bps with ANSI, this name (as a
// BBS writes it: "JOHN SMITH") and minutes left.
std::string DoorSys(std::string_view caller_name, int minutes_left = 45);

// Runs the main block as RunDoor would, on the script. A door that waits
// for a key nobody sends waits, in virtual time, as a session would: until
// the caller's time is up, when the kit ends the session. A run that goes
// on for more than six hours of virtual time ends with std::runtime_error.
Outcome RunScripted(const MainBlock& main_block, const Script& script);

}  // namespace quilbo::testing
