// DORINFOx.DEF: the drop file of RBBS-PC and the many BBSes that copied it,
// one field a line, named after the node.
#include <algorithm>
#include <string>
#include <vector>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "runtime/files.h"
#include "runtime/report.h"

namespace {

// One blank at the front goes, then every blank at the end.
runtime::Text255 TrimNumberLine(runtime::Text255 line) {
  std::string s(line.view());
  if (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return runtime::Text255(s);
}

// The rate is the number the line starts with, blanks before it skipped:
// "19200 BAUD,N,8,1", "2400BAUD" and a bare "57600" (as BBSes on Linux write
// it) all give their rate. "0 BAUD", "LOCAL" or no number at all is a local
// session.
void ApplyRateLine(std::string_view line) {
  DoorSessionRecord& s = DoorSession;
  const std::size_t first = std::min(line.find_first_not_of(' '), line.size());
  std::size_t last = first;
  while (last < line.size() && line[last] >= '0' && line[last] <= '9') ++last;
  s.BaudRate = ParseNumber(line.substr(first, last - first));
  if (s.BaudRate == 0) s.LocalMode = true;
}

// BBSes on Linux name the file their own way: ENiGMA½ goes on from node 9
// with 0 and then letters (node 10 writes DORINFO0.DEF, node 11
// DORINFOa.DEF), Envy and WWIV always write dorinfo1.def, each in a drop
// directory of the node's own. When the file by the node is not there, the
// one DORINFO file of the drop directory is the caller's; the log says
// which was read.
bool OpenOnlyDorinfo(runtime::TextFile& file, const std::string& missing) {
  const std::vector<std::string> found =
      runtime::FindFiles(DoorSession.DropFilePath.view(), "DORINFO*.DEF");
  if (found.size() != 1 || !OpenDropText(file, found.front())) return false;
  runtime::NoteInLog(missing + " is not there: read " +
                     runtime::HostPath(DropFileName(found.front())) +
                     ", the one DORINFO file of the drop directory");
  return true;
}

}  // namespace

void ReadDorinfo() {
  DoorSessionRecord& s = DoorSession;
  const std::uint8_t kind = s.DropFileKind;
  if (kind == KindDorinfoStepped || kind == KindDorinfoOne) s.DorinfoGraphicsStep = true;
  const std::uint8_t node = kind == KindDorinfoOne ? 1 : s.NodeNumber;
  const std::string name = "DORINFO" + NodeSuffix(node).str() + ".DEF";

  runtime::TextFile file;
  if (!OpenDropText(file, name) && !OpenOnlyDorinfo(file, name)) {
    DropFileName(name);  // the error names the file by the node
    DropFileError("Can't open " + name);
  }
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

  // The file's graphics number counts from 0; the stepped kinds count from
  // 0 for ASCII, the others from 0 for none.
  const std::uint8_t step = s.DorinfoGraphicsStep ? GraphicsAscii : GraphicsNone;
  s.GraphicsMode = static_cast<std::uint8_t>(ParseNumber(TrimNumberLine(ReadField(file))) + step);
  s.SecurityLevel = static_cast<std::uint16_t>(ParseNumber(TrimNumberLine(ReadField(file))));
  s.TimeLimitMinutes = static_cast<std::int16_t>(ParseNumber(TrimNumberLine(ReadField(file))));
  file.Close();

  s.UserFirstName = UpperCase(s.UserFirstName);
  s.UserLastName = UpperCase(s.UserLastName);
}
