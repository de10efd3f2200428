// SFDOORS.DAT: the drop file of Spitfire's door menu.
#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/console.h"

void ReadSfdoors() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLine("Opening \"SFDOORS.DAT\".");
  runtime::TextFile file;
  if (!OpenDropText(file, "SFDOORS.DAT")) DropFileError("Cannot load SFDOORS.DAT");

  SkipLines(file, 1);
  SplitIntoUserNames(UpperCase(ReadField(file)));
  SkipLines(file, 2);
  s.BaudRate = ParseNumber(ReadField(file));
  // Only the port decides a local session: Spitfire writes rate 0 for some
  // remote connections.
  s.ComPort = static_cast<std::uint8_t>(ParseNumber(ReadField(file)));
  s.LocalMode = s.ComPort == 0;
  s.TimeLimitMinutes = static_cast<std::int16_t>(ParseNumber(ReadField(file)));
  SkipLines(file, 2);
  s.GraphicsMode = UpperCase(ReadField(file)) == "TRUE" ? GraphicsAnsi : GraphicsNone;
  s.SecurityLevel = static_cast<std::uint16_t>(ParseNumber(ReadField(file)));
  file.Close();
}
