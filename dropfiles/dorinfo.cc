// DORINFOx.DEF: the drop file of RBBS-PC and the many BBSes that copied it,
// one field a line, named after the node.
#include <string>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"

namespace {

// One blank at the front goes, then every blank at the end.
runtime::Text255 TrimNumberLine(runtime::Text255 line) {
  std::string s(line.view());
  if (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return runtime::Text255(s);
}

// The rate is what stands before " BAUD": the character right before the
// word is always dropped, as BBSes put a blank there.
void ApplyRateLine(std::string_view line) {
  DoorSessionRecord& s = DoorSession;
  const runtime::Text255 upper = UpperCase(line);
  const std::size_t found = upper.view().find("BAUD");
  const long p = (found == std::string_view::npos ? 0L : static_cast<long>(found) + 1) - 2;
  std::string rate =
      p < 1 ? std::string() : std::string(upper.view().substr(0, static_cast<std::size_t>(p)));
  if (!rate.empty() && rate.front() == ' ') rate.erase(0, 1);
  s.BaudRate = ParseNumber(rate);
  const runtime::Text255 word = UpperCase(rate);
  if (word == "LOCAL" || word == "LOCA" || s.BaudRate == 0) s.LocalMode = true;
}

}  // namespace

void ReadDorinfo() {
  DoorSessionRecord& s = DoorSession;
  const std::uint8_t kind = s.DropFileKind;
  if (kind == KindDorinfoStepped || kind == KindDorinfoOne) s.DorinfoGraphicsStep = true;
  const std::uint8_t node = kind == KindDorinfoOne ? 1 : s.NodeNumber;
  const std::string name = "DORINFO" + NodeSuffix(node).str() + ".DEF";

  runtime::TextFile file;
  if (!OpenDropText(file, name)) DropFileError("Can't open " + name);
  s.LocalMode = false;

  SkipLines(file, 3);
  const runtime::Text255 port = ReadField(file);
  s.ComPort =
      port.size() >= 4 ? static_cast<std::uint8_t>(ParseNumber(port.view().substr(3, 1))) : 0;
  if (s.ComPort == 0) s.LocalMode = true;
  ApplyRateLine(ReadField(file));

  SkipLines(file, 1);
  s.UserFirstName = ReadField(file, 17);
  s.UserLastName = ReadField(file, 17);
  SkipLines(file, 1);

  const std::uint8_t step = s.DorinfoGraphicsStep ? 2 : 1;
  s.GraphicsMode = static_cast<std::uint8_t>(ParseNumber(TrimNumberLine(ReadField(file))) + step);
  s.SecurityLevel = static_cast<std::uint16_t>(ParseNumber(TrimNumberLine(ReadField(file))));
  s.TimeLimitMinutes = static_cast<std::int16_t>(ParseNumber(TrimNumberLine(ReadField(file))));
  file.Close();

  s.UserFirstName = UpperCase(s.UserFirstName);
  s.UserLastName = UpperCase(s.UserLastName);
}
