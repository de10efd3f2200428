#include "door/log.h"

#include <array>
#include <string>

#include "base/session.h"
#include "door/output.h"
#include "door/status.h"
#include "door/text_helpers.h"
#include "localscreen/console.h"
#include "pc/machine.h"
#include "runtime/halt.h"
#include "runtime/report.h"

namespace {

constexpr std::string_view kLogName = "DoOR.LOG";
constexpr int kAppendAttempts = 5000;

constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

std::string LogSeparatorLine() {
  return std::string("\xFA\xF9\xFE") + std::string(73, '\xC4') + "\xFE\xF9\xFA";
}

constexpr std::string_view kLogTitleLine = "  KORVANE Software Log File";

// The log's first two lines: the end-of-file mark is cut only in a file
// that starts with them, so a DoOR.LOG that is some other file is never cut.
const std::string& LogHeaderStart() {
  static const std::string start =
      LogSeparatorLine() + "\r\n" + std::string(kLogTitleLine) + "\r\n";
  return start;
}

// The text as it goes into the log: a control character (00h to 1Fh, 7Fh)
// is written as a caret and a letter (ESC as ^[, BEL as ^G, DEL as ^?), so
// that a caller's name cannot drive the terminal of a sysop who types the
// log. Every other byte is code page 437 text and stays as it is.
std::string VisibleLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += ch;
    }
  }
  return out;
}

// The log cannot be written: the line is lost, both screens are told and
// the door ends. why says what stands in the way, for the sysop.
[[noreturn]] void GiveUpOnLog(const std::string& why) {
  runtime::ReportOnTerminalOnly("Error accessing file! DoOR.LOG cannot be written" +
                                (why.empty() ? std::string() : " (" + why + ")"));
  SendLine("Error accessing file!");
  runtime::Halt(0);
}

// Nodes that share the directory append to the same log; a record lock over
// the whole file keeps one node's line from landing inside another's. A lock
// another process holds is waited for as a file held open is, 1 ms between
// tries, and never longer; a file system without record locks is written
// without one.
void LockWholeFile(runtime::TextFile& file) {
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    if (file.TryLockWhole()) return;
    pc::Delay(1);
  }
  GiveUpOnLog(runtime::LinuxPath(kLogName) + " stays locked by another process");
}

// A line that could not be written is lost, whole (the file is cut back to
// where it was); the sysop is told on the local screen, and the door goes
// on (a full disk or the file size limit is no reason to end a call).
void CloseLogFile(runtime::TextFile& file) {
  if (!file.Close()) ConsoleWriteLine("Error writing DoOR.LOG!");
}

// Makes the log with its header when it does not exist yet. The file
// appears with its header already in it, and only when no other node made
// it first: when nodes start at once, one header is written and every
// node's line follows it.
void CreateLog() {
  std::string header;
  for (const std::string& line :
       {LogSeparatorLine(), std::string(kLogTitleLine),
        "  [Created " + DateText().str() + " at " + TimeText().str() + "]", LogSeparatorLine(),
        std::string()}) {
    header += line + "\r\n";
  }
  runtime::CreateNewFileWith(kLogName, header);
}

runtime::Text255 EntryExitLine(std::string_view what) {
  runtime::Text255 line = UserDisplayName();
  line += what;
  line += TimeText();
  line += " ";
  line += WeekdayDateText();
  return line;
}

}  // namespace

runtime::Text255 TwoDigitText(int n) {
  std::string s = std::to_string(n);
  if (s.size() == 1) s = "0" + s;
  return runtime::Text255(std::string_view(s));
}

runtime::Text255 ClockText() {
  const DosTime t = GetDosTime();
  runtime::Text255 s = TwoDigitText(t.hour);
  s += ":";
  s += TwoDigitText(t.minute);
  s += ":";
  s += TwoDigitText(t.second);
  return s;
}

runtime::Text255 TimeText() {
  const DosTime t = GetDosTime();
  runtime::Text255 s = TwoDigitText(t.hour);
  s += ":";
  s += TwoDigitText(t.minute);
  return s;
}

runtime::Text255 DateText() {
  const DosDate d = GetDosDate();
  const std::string year = std::to_string(d.year);
  runtime::Text255 s = TwoDigitText(d.day);
  s += "/";
  s += TwoDigitText(d.month);
  s += "/";
  if (year.size() > 2) s += std::string_view(year).substr(2, 2);
  return s;
}

runtime::Text255 WeekdayDateText() {
  const DosDate d = GetDosDate();
  const std::string text = std::string(kDayNames[static_cast<std::size_t>(d.weekday) % 7]) + " " +
                           std::to_string(d.day) + "/" + std::to_string(d.month) + "/" +
                           std::to_string(d.year);
  return runtime::Text255(std::string_view(text));
}

runtime::Text255 UserDisplayName() {
  runtime::Text255 name = DoorSession.UserFirstName;
  name += " ";
  name += DoorSession.UserLastName;
  return ProperCase(name);
}

bool LogFileExists(std::string_view name) { return runtime::GetFileAttributes(name); }

void AppendWithRetry(runtime::TextFile& file, std::string_view name) {
  // Only ever a regular file; a symbolic link only when it is the door's
  // own user's (sysops link several nodes' logs to one file), so that
  // whoever may write the door's directory cannot point the log at a file
  // of their choosing. Anything else is refused as a file that cannot be
  // opened.
  runtime::AppendRules rules;
  rules.own_links_only = true;
  rules.cut_only_after = LogHeaderStart();
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    if (file.OpenAppend(name, rules)) return;
    pc::Delay(1);
  }
  GiveUpOnLog(runtime::ExplainPathUse(name, runtime::PathUse::kAppend));
}

namespace {
bool WritingLogLine = false;
}  // namespace

bool LogLineBeingWritten() { return WritingLogLine; }

void WriteLogLine(std::string_view message) {
  WritingLogLine = true;
  struct Written {
    ~Written() { WritingLogLine = false; }
  } written;
  if (!LogFileExists(kLogName)) CreateLog();
  runtime::TextFile file;
  AppendWithRetry(file, kLogName);
  runtime::Text255 line = ClockText();
  line += " ";
  line += VisibleLogText(message);
  LockWholeFile(file);
  file.WriteLine(line);
  CloseLogFile(file);
}

void LogDoorEntry() {
  WriteLogLine("");
  WriteLogLine(EntryExitLine(" Entered The Door At "));
  ClearScreen();
  RefreshStatusLine();
}

void LogDoorExit() {
  WriteLogLine(EntryExitLine(" Exited The Door At "));
  ClearScreen();
  GotoXYBoth(1, 11);
  ShowClassColoredLine(CenterText("ThankYou For Using KORVANE Software Doors!"));
  GotoXYBoth(1, 13);
  runtime::Text255 wait = "Please Wait While ";
  wait += DoorSession.BbsName;
  wait += " Loads";
  ShowClassColoredLine(CenterText(wait));
  WaitTicks(40);
  WriteLogLine("");
  BlankStatusRow();
}
