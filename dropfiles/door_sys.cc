// DOOR.SYS: the 52-line drop file of GAP, Wildcat!, Spitfire and many more;
// the door takes the port, rate, name, security, minutes and graphics.
#include <string>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/console.h"

namespace {

// "COM1:" loses "COM", then the character after the digit: the port is cut
// by position, whatever the text holds. A text too short for a cut keeps it.
std::uint8_t PortOfLine(std::string_view line) {
  std::string s(line);
  if (s.size() >= 3) s.erase(0, 3);
  if (s.size() >= 2) s.erase(1, 1);
  return static_cast<std::uint8_t>(ParseNumber(s));
}

std::uint8_t GraphicsOfCode(std::string_view code) {
  if (code == "GR") return GraphicsAnsi;
  if (code == "RIP") return GraphicsRip;
  return GraphicsNone;
}

}  // namespace

void ReadDoorSys() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLine("Opening \"DOOR.SYS\".");
  runtime::TextFile file;
  if (!OpenDropText(file, "DOOR.SYS")) DropFileError("Cannot load DOOR.SYS");

  s.ComPort = PortOfLine(ReadField(file));
  s.LocalMode = s.ComPort == 0;
  SkipLines(file, 3);
  s.BaudRate = ParseNumber(ReadField(file));
  SkipLines(file, 4);
  SplitIntoUserNames(UpperCase(ReadField(file)));
  SkipLines(file, 4);
  s.SecurityLevel = static_cast<std::uint16_t>(ParseNumber(ReadField(file)));
  SkipLines(file, 3);
  s.TimeLimitMinutes = static_cast<std::int16_t>(ParseNumber(ReadField(file)));
  s.GraphicsMode = GraphicsOfCode(ReadField(file));
  file.Close();
}
