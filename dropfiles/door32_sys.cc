// DOOR32.SYS: the drop file of 32-bit BBSes, which hand the door an open
// line (a serial port or a telnet socket) instead of a port number.
//
//   1 comm type (0 local, 1 serial, 2 telnet)   7 alias
//   2 line handle                               8 security level
//   3 rate                                      9 minutes left
//   4 BBS name and version                     10 emulation (0 ASCII, 1 ANSI,
//   5 user record number                          2 AVATAR, 3 RIP, 4 maximum)
//   6 real name                                11 node number
#include <string>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/console.h"

namespace {

// The BBSes that write this file differ in trailing blanks; numbers are read
// without them.
std::int32_t NumberOfLine(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return ParseNumber(line);
}

std::uint8_t GraphicsOfEmulation(std::int32_t emulation) {
  switch (emulation) {
    case 1:  // ANSI
    case 2:  // AVATAR: shown as ANSI, the door sends no AVATAR codes
    case 4:  // maximum graphics
      return GraphicsAnsi;
    case 3: return GraphicsRip;
    default: return GraphicsAscii;  // ASCII, and anything the door does not know
  }
}

}  // namespace

void ReadDoor32Sys() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLine("Opening \"DOOR32.SYS\".");
  runtime::TextFile file;
  if (!OpenDropText(file, "DOOR32.SYS")) DropFileError("Cannot load DOOR32.SYS");

  const std::int32_t comm_type = NumberOfLine(ReadField(file));
  const std::int32_t handle = NumberOfLine(ReadField(file));
  s.BaudRate = NumberOfLine(ReadField(file));
  SkipLines(file, 2);
  const runtime::Text255 real_name = ReadField(file);
  const runtime::Text255 alias = ReadField(file);
  s.SecurityLevel = static_cast<std::uint16_t>(NumberOfLine(ReadField(file)));
  s.TimeLimitMinutes = static_cast<std::int16_t>(NumberOfLine(ReadField(file)));
  s.GraphicsMode = GraphicsOfEmulation(NumberOfLine(ReadField(file)));
  s.NodeNumber = static_cast<std::uint8_t>(NumberOfLine(ReadField(file)));
  file.Close();

  SplitIntoUserNames(UpperCase(real_name.empty() ? alias : real_name));
  // Serial and telnet lines are both served as port 1; a type the door does
  // not know runs the session locally rather than on a line it cannot use.
  const bool remote = comm_type == Door32Serial || comm_type == Door32Telnet;
  s.LocalMode = !remote;
  s.ComPort = remote ? 1 : 0;
  s.Door32CommType = remote ? static_cast<std::uint8_t>(comm_type) : std::uint8_t{Door32Local};
  s.Door32Handle = remote ? handle : -1;
}
