// CHAIN.TXT: the WWIV drop file. It also names the BBS and its sysop, which
// then replace what the control file gave.
#include <string>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/console.h"

namespace {

// Seconds left such as "5400.00": the leading blanks go, then the three
// characters before the last one (the decimal point and the fraction as
// WWIV writes them), whatever they are. Whole seconds with no decimal point
// ("2700", as most other BBSes write them) are read as they stand.
std::int16_t MinutesOfSeconds(std::string_view line) {
  std::string s(line);
  const std::size_t first = s.find_first_not_of(' ');
  s.erase(0, first == std::string::npos ? s.size() : first);
  const long p = static_cast<long>(s.size()) - 3;
  if (p >= 1 && s.find('.') != std::string::npos) s.erase(static_cast<std::size_t>(p - 1), 3);
  const auto seconds = static_cast<std::uint16_t>(ParseNumber(s));
  return static_cast<std::int16_t>(seconds / 60);
}

}  // namespace

void ReadChainTxt() {
  DoorSessionRecord& s = DoorSession;
  const std::string name = DropFileName("chain.txt");
  ConsoleWriteLine("Opening file \"Chain.txt\"");
  runtime::TextFile file;
  if (!file.OpenRead(name)) DropFileError("Error in opening \"Chain.txt\"");

  SkipLines(file, 1);
  SplitIntoUserNames(ReadField(file));
  SkipLines(file, 8);
  s.SecurityLevel = static_cast<std::uint16_t>(ParseNumber(ReadField(file)));
  SkipLines(file, 2);
  const bool plain = ReadField(file) == "0";
  s.GraphicsMode = plain ? GraphicsNone : GraphicsAnsi;
  s.AnsiCapable = !plain;
  s.LocalMode = ReadField(file) == "0";
  s.TimeLimitMinutes = MinutesOfSeconds(ReadField(file));
  SkipLines(file, 3);
  s.BaudRate = ParseNumber(ReadField(file));
  s.ComPort = static_cast<std::uint8_t>(ParseNumber(ReadField(file)));
  s.BbsName = ReadField(file);
  std::string first;
  std::string last;
  SplitUserName(ReadField(file), " ", 30, first, last);
  s.SysopFirstName = first;
  s.SysopLastName = last;
  file.Close();
}
