// The host's own options: how the door is wired to this Linux machine (the
// sysop's screen, drive letters, the emulated PC's profile, the caller's
// line). They are written --name=value; every other argument is one of the
// door's slash options and passes through untouched.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"

namespace host {

struct Options {
  // "tty" (the sysop's terminal) or "none". Decided at parse time when not
  // given: see DefaultScreen().
  std::string screen = "tty";
  bool screen_given = false;
  std::string screen_dump;
  // Drive letter (upper case) to host directory, in the order given.
  std::vector<std::pair<char, std::string>> drives;
  pc::Profile profile;
  std::string line;
  bool line_given = false;
  bool telnet = false;
  std::string charset = "cp437";
  bool help = false;
  bool version = false;
  std::vector<std::string> door_args;
};

// Reads argv[1..argc-1]. On a bad option or value, returns false with one
// line naming it in error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// One line for each host option, with its default.
std::string OptionsHelp();

// The parts of a --line value, as the option is checked and as the line is
// opened. A descriptor: 0 to 2^20. HOST:PORT: HOST a name, an IPv4 address
// or [an IPv6 address] (given back without the brackets), PORT 1-65535.
// LISTEN: HOST:PORT or a PORT alone (host then empty).
bool ParseDescriptor(std::string_view text, int& fd);
bool ParseHostPort(std::string_view text, std::string& host, int& port);
bool ParseListenAddress(std::string_view text, std::string& host, int& port);

// The sysop's screen when none is asked for: "tty" when there is a
// controlling terminal for the sysop that is not the caller's line and the
// program runs in its foreground, else "none". The caller's line is standard input and output for
// "stdio" (and for an empty line when standard input is not a terminal), the descriptor of "fd:N",
// the device of "tty:DEVICE".
std::string DefaultScreen(const std::string& line);

}  // namespace host
