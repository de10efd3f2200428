// JUMPER.DAT: first and last name on lines of their own, graphics as two
// flags (plain ASCII, ANSI).
#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/console.h"

void ReadJumper() {
  DoorSessionRecord& s = DoorSession;
  // Cleared first because the port and rate checks below can only set it: either one being 0, or
  // not a number, makes the session local.
  s.LocalMode = false;
  s.SecurityLevel = 0;
  ConsoleWriteLine("Opening JUMPER.DAT");
  runtime::TextFile file;
  if (!OpenDropText(file, "JUMPER.DAT")) DropFileError("Cannot open JUMPER.DAT");

  SkipLines(file, 4);
  s.UserFirstName = ReadField(file, 17);
  s.UserLastName = ReadField(file, 17);
  SkipLines(file, 1);
  s.TimeLimitMinutes = static_cast<std::int16_t>(ParseNumber(ReadField(file)));
  s.ComPort = static_cast<std::uint8_t>(ParseNumber(ReadField(file)));
  if (s.ComPort == 0) s.LocalMode = true;
  s.BaudRate = ParseNumber(ReadField(file));
  if (s.BaudRate == 0) s.LocalMode = true;
  SkipLines(file, 4);
  const runtime::Text255 ascii = ReadField(file);
  const runtime::Text255 ansi = ReadField(file);
  file.Close();

  // The ANSI flag wins when both are TRUE. Plain ASCII needs an exact FALSE for ANSI as well as
  // its own TRUE; other pairs, such as both FALSE, stay at no graphics.
  s.GraphicsMode = GraphicsNone;
  if (ansi == "FALSE" && ascii == "TRUE") s.GraphicsMode = GraphicsAscii;
  if (ansi == "TRUE") s.GraphicsMode = GraphicsAnsi;
}
