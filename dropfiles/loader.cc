#include "dropfiles/loader.h"

#include <iterator>

#include "base/numbers.h"
#include "base/session.h"
#include "dropfiles/readers.h"
#include "localscreen/local_text.h"
#include "runtime/halt.h"
#include "runtime/report.h"

namespace {

// The drop file the reader looked for last, for the report of its error.
std::string LastDropFile;

// A drop file cut short reads as empty lines: no caller's name, no time.
// The session then runs as the file says (and ends at once for want of
// time); the sysop is told which file it was and what it lacked.
void TellWhatTheDropFileLacks() {
  const DoorSessionRecord& s = DoorSession;
  if (LastDropFile.empty()) return;  // a kind that reads no file
  const bool no_name = s.UserFirstName.empty() && s.UserLastName.empty();
  const bool no_time = s.TimeLimitMinutes <= 0;
  if (!no_name && !no_time) return;
  const std::size_t slash = LastDropFile.find_last_of("\\/:");
  const std::string name = LastDropFile.substr(slash == std::string::npos ? 0 : slash + 1);
  runtime::ReportToSysop(name + " (" + runtime::LinuxPath(LastDropFile) + ") " +
                         (no_name ? "names no caller" : "") + (no_name && no_time ? " and " : "") +
                         (no_time ? "gives no time left" : ""));
}

using Reader = void (*)();

struct KindReader {
  std::uint8_t kind;
  Reader read;
};

// Kinds without a row (2, and 16 and above) read nothing.
constexpr KindReader kReaders[] = {
    {KindMaintenance, MaintenanceLogon},
    {KindLocalLogon, LocalLogon},
    {KindDorinfoStepped, ReadDorinfo},
    {KindPcboardA, ReadPcboardA},
    {KindChainTxt, ReadChainTxt},
    {KindPcboardBRip, ReadPcboardB},
    {KindDorinfoNode, ReadDorinfo},
    {KindInfoBbs, ReadInfoBbs},
    {KindDorinfoOne, ReadDorinfo},
    {KindPcboardB, ReadPcboardB},
    {KindDoorSys, ReadDoorSys},
    {KindSfdoors, ReadSfdoors},
    {KindJumper, ReadJumper},
    {KindTribbs, ReadTribbs},
    {KindDoor32Sys, ReadDoor32Sys},
};

}  // namespace

void LoadDropFile() {
  DoorSessionRecord& s = DoorSession;
  s.BaudRate = 0;
  LastDropFile.clear();
  for (const KindReader& r : kReaders) {
    if (r.kind == s.DropFileKind) {
      r.read();
      break;
    }
  }
  TellWhatTheDropFileLacks();
  s.UserFirstName = UpperCase(s.UserFirstName);
  s.UserLastName = UpperCase(s.UserLastName);
  s.AnsiCapable = s.GraphicsMode >= GraphicsAnsi;
  // A negative time limit stays as it is: only a larger one is cut.
  if (std::int32_t{s.TimeLimitMinutes} > std::int32_t{s.MaxTimeMinutes}) {
    s.TimeLimitMinutes = static_cast<std::int16_t>(s.MaxTimeMinutes);
  }
}

runtime::Text255 ReadField(runtime::TextFile& file, std::size_t capacity) {
  std::string line;
  file.ReadLineInto(line, capacity > 255 ? 255 : capacity);
  return runtime::Text255(line);
}

std::int32_t ParseNumber(std::string_view text) { return NumberOfValue(text); }

// Separators after the first are dropped, not kept as blanks: "MARY ANN SMITH" split at blanks
// gives MARY and ANNSMITH. A leading separator leaves the first name empty. A full name ignores
// further characters, but the scan goes on, so a long first name does not lose the last.
void SplitUserName(std::string_view text, std::string_view separators, std::size_t capacity,
                   std::string& first, std::string& last) {
  first.clear();
  last.clear();
  bool seen = false;
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      seen = true;
    } else {
      std::string& name = seen ? last : first;
      if (name.size() < capacity) name += c;
    }
  }
}

runtime::Text255 UpperCase(std::string_view text) {
  runtime::Text255 out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return out;
}

runtime::Text255 NodeSuffix(std::uint8_t n) {
  if (n <= 9) return runtime::Text255(std::string(1, static_cast<char>('0' + n)));
  if (n <= 35) return runtime::Text255(std::string(1, static_cast<char>('A' + n - 10)));
  return runtime::Text255(std::to_string(n));
}

void DropFileError(std::string_view message) {
  const std::string tried = LastDropFile.empty() ? "" : runtime::ExplainPath(LastDropFile);
  ShowStartupError(
      message, tried.empty() ? std::string(message) : std::string(message) + " (" + tried + ")");
  runtime::Halt(0);
}

// ---------------------------------------------------------------------------
// Shared by the readers.

std::string DropFileName(std::string_view name) {
  // No separator is added between path and name, so DropFilePath has to end with its own.
  std::string path(DoorSession.DropFilePath.view());
  path += name;
  LastDropFile = path;
  return LastDropFile;
}

bool OpenDropText(runtime::TextFile& file, std::string_view name) {
  return file.OpenRead(DropFileName(name));
}

void SkipLines(runtime::TextFile& file, int count) {
  std::string ignored;
  for (int i = 0; i < count; ++i) file.ReadLineInto(ignored, 255);
}

void SplitIntoUserNames(std::string_view full_name) {
  std::string first;
  std::string last;
  SplitUserName(full_name, " ", 17, first, last);
  DoorSession.UserFirstName = first;
  DoorSession.UserLastName = last;
}
