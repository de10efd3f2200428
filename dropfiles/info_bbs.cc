// INFO.BBS: a short drop file whose fifth line alone says whether the
// session is local.
#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/console.h"

void ReadInfoBbs() {
  DoorSessionRecord& s = DoorSession;
  const std::string name = DropFileName("info.bbs");
  ConsoleWriteLine("Opening file \"info.bbs\"");
  runtime::TextFile file;
  if (!file.OpenRead(name)) DropFileError("Error in opening \"info.bbs\"");

  SplitIntoUserNames(ReadField(file));
  s.BaudRate = ParseNumber(ReadField(file));
  s.ComPort = static_cast<std::uint8_t>(ParseNumber(ReadField(file)));
  s.SecurityLevel = static_cast<std::uint16_t>(ParseNumber(ReadField(file)));
  s.LocalMode = UpperCase(ReadField(file)) == "TRUE";
  SkipLines(file, 1);
  s.TimeLimitMinutes = static_cast<std::int16_t>(ParseNumber(ReadField(file)));
  // Case matters here, unlike the local flag: only TRUE in capitals turns graphics on.
  const bool ansi = ReadField(file) == "TRUE";
  s.GraphicsMode = ansi ? GraphicsAnsi : GraphicsNone;
  s.AnsiCapable = ansi;
  SkipLines(file, 1);
  file.Close();
}
