// TRIBBS.SYS: the only drop file that names the node and the locked port
// rate besides the connection rate.
#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/console.h"

void ReadTribbs() {
  DoorSessionRecord& s = DoorSession;
  s.LocalMode = false;
  s.SecurityLevel = 0;
  ConsoleWriteLine("Opening TRIBBS.SYS");
  runtime::TextFile file;
  if (!OpenDropText(file, "TRIBBS.SYS")) DropFileError("Cannot open TRIBBS.SYS");

  SkipLines(file, 1);
  SplitIntoUserNames(UpperCase(ReadField(file)));
  SkipLines(file, 3);
  s.GraphicsMode = ReadField(file) == "Y" ? GraphicsAnsi : GraphicsNone;
  s.TimeLimitMinutes = static_cast<std::int16_t>(ParseNumber(ReadField(file)));
  SkipLines(file, 3);
  s.NodeNumber = static_cast<std::uint8_t>(ParseNumber(ReadField(file)));
  s.ComPort = static_cast<std::uint8_t>(ParseNumber(ReadField(file)));
  if (s.ComPort == 0) s.LocalMode = true;
  s.BaudRate = ParseNumber(ReadField(file));
  if (s.BaudRate == 0) s.LocalMode = true;
  // The port rate replaces the connection rate and is the rate the port is
  // locked at.
  s.BaudRate = ParseNumber(ReadField(file));
  s.LockedBaud = s.BaudRate;
  if (s.BaudRate == 0) s.LocalMode = true;
  file.Close();
}
