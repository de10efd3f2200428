#include "tagline/tagline.h"

#include <cstdint>
#include <string_view>

#include "base/session.h"
#include "door/log.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/text_helpers.h"
#include "pc/machine.h"
#include "runtime/files.h"
#include "runtime/halt.h"
#include "runtime/report.h"

namespace {

constexpr std::string_view kTagFileName = "TAGLINES.TAG";

// The program's own state, next to the session record.
// Wide enough to count the lines of any file the door can be given.
std::int32_t TagLineCount = 0;
std::int32_t PickedLine = 0;
std::int32_t LineIndex = 0;
runtime::Text255 ReadLine;
runtime::Text255 ShownLine;
std::int16_t CharIndex = 0;

// The pipe code that colours a character of the tagline, or empty for the
// characters that keep the colour before them.
std::string_view TaglineClassCode(char c) {
  if (c >= 'a' && c <= 'z') return "|08";
  if (c >= 'A' && c <= 'Z') return "|07";
  if (c >= '0' && c <= '9') return "|04";
  switch (c) {
    case ':':
    case '?':
    case '!':
    case '=': return "|09";
    case '(':
    case ')':
    case '[':
    case ']': return "|03";
    case '+':
    case '-':
    case '*':
    case '/': return "|01";
    default: return {};
  }
}

[[noreturn]] void TagFileMissing() {
  SendLine();
  ShowErrorLine("Cant Find TAGLINES.TAG Halting.... Please Inform The Sysop!");
  const std::string tried = runtime::ExplainPath(kTagFileName);
  runtime::ReportOnTerminalOnly("Cant Find TAGLINES.TAG" +
                                (tried.empty() ? "" : " (" + tried + ")"));
  pc::Delay(3000);
  WriteLogLine("Error Cant Find TAGLINES.TAG");
  runtime::Halt(0);
}

// Both passes open the file afresh: the first counts its lines, the second
// reads up to the picked one (past the end a line reads empty). A file saved
// as UTF-8 by a Linux editor is read as the code page 437 it stands for.
void PickTagline() {
  runtime::TextFile CountFile;
  if (!CountFile.OpenRead(kTagFileName, runtime::TextBytes::kCp437OrUtf8)) TagFileMissing();
  TagLineCount = 0;
  while (!CountFile.Eof()) {
    runtime::Text255 line;
    CountFile.ReadLine(line);
    ++TagLineCount;
  }
  CountFile.Close();

  Randomize();
  runtime::TextFile TagFile;
  if (!TagFile.OpenRead(kTagFileName, runtime::TextBytes::kCp437OrUtf8)) TagFileMissing();
  PickedLine = Random(TagLineCount) + 1;
  ReadLine.clear();
  for (LineIndex = 1; LineIndex <= PickedLine; ++LineIndex) TagFile.ReadLine(ReadLine);
  TagFile.Close();
}

// Types the tagline on row 17, one character a tick, each character that
// has a class in its class colour.
void TypeTagline() {
  GotoXYBoth(1, 17);
  ShownLine = CenterText(ReadLine);
  for (CharIndex = 1; CharIndex <= static_cast<std::int16_t>(ShownLine.size()); ++CharIndex) {
    const char c = ShownLine[static_cast<std::size_t>(CharIndex - 1)];
    const std::string_view code = TaglineClassCode(c);
    if (!code.empty()) SendPipeText(code);
    SendText(std::string_view(&c, 1));
    WaitTicks(1);
  }
}

}  // namespace

void RunTaglineDoor() {
  DoorSession.ProgramTitle = "Quilbo!";
  DoorSession.ProgramDescription = "Shows Commical Taglines To The User At They're Expense";
  DoorSession.DoorName = "Quilbo!";
  StartSession();
  LogDoorEntry();
  ShowDisplayFile("Prompts/Quilbo.ans");
  PickTagline();
  TypeTagline();
  GotoXYBoth(1, 19);
  ShowEnterPrompt();
  LogDoorExit();
  BlankStatusRow();
  runtime::Halt(0);
}
