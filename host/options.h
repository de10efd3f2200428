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
  // "tty" (the sysop's terminal) or "none". When not given: decided at
  // parse time for a given line (see DefaultScreen()) and for door options
  // that ask for a local session or the help screen (DefaultScreen("none")),
  // else empty, decided once the session says whether a caller is on a line
  // (see ScreenForSession()).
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
  // --idle-limit: seconds a session may wait for a key; 0 is no limit, -1
  // (not given) is IdleLimitFor()'s default.
  int idle_limit_s = -1;
  // The sysop's console socket for quilbo-spy: empty for the node's own in
  // the run directory, "none" for no console, else the socket's path.
  std::string monitor;
  // --trace: the file the trace is written to, or empty for none.
  std::string trace;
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

// The sysop's screen once the session's kind is known, when neither
// --screen nor --line was given: a local session (nobody on a line) takes
// the terminal as DefaultScreen("none") says; a remote one has its caller on
// standard input and output, whatever they are, and no sysop screen.
std::string ScreenForSession(bool local);

// How long a session may wait for a key, in seconds (0: no limit). Unless
// --idle-limit says otherwise: 120 s for a local session with no sysop
// screen, where nobody can ever answer, and no limit otherwise.
constexpr int kUnattendedIdleLimitS = 120;
int IdleLimitFor(const Options& options, bool local, bool has_screen);

// True when descriptor fd is a terminal made for this program: its
// controlling terminal, whose session this process leads, or the shell that
// started it without job control does (as a BBS's "sh -c" does). A BBS that
// runs the door on a pseudo-terminal of its own (forkpty, node-pty) gives
// it one; a sysop's shell leads the session of its own terminal and starts
// the door in a process group of its own.
bool TerminalMadeForProgram(int fd);

// True when the door's own options ask for a session with nobody on a line
// (/L, /H, /F) or for the help screen (/?), read as the door reads them.
bool DoorArgumentsAskLocal(const std::vector<std::string>& args);

// True when descriptor fd is the terminal this process has as its
// controlling terminal (the sysop's, when a sysop screen is shown).
bool IsControllingTerminal(int fd);

}  // namespace host
