#include "config/command_line.h"

#include <string>

#include "base/numbers.h"
#include "base/session.h"
#include "localscreen/console.h"
#include "localscreen/local_text.h"
#include "runtime/args.h"
#include "runtime/halt.h"
#include "runtime/report.h"

namespace {

// The maker's line under the program's own title and description.
constexpr std::string_view kMakerBanner =
    "KORVANE Software Door Kit - Doors For DOS Bulletin Boards";

// The option lines of the help screen, in the order they are shown.
constexpr std::string_view kHelpLines[] = {
    " /E     - Use EMS For Extra Memory For Overlays",
    " /Bxxx  - Specify Locked Baud Rate (I.E. /B38400)",
    " /C     - Specify Comport Number.",
    " /H     - Specify Maintenance Mode 1.",
    " /F     - Specify Maintenance Mode 2.",
    " /L     - Local Mode",
    " /Nx    - Specify Node Number",
    " /Mx    - Specify Multiple CTL File Number",
    " /R     - Force RIP Graphics",
    " /Pyyy  - Specify Path To Drop File (I.E. /PC:\\RA)",
    " /V     - Turn Local Video Off (I.E. Local Blue Screen",
    " /W     - A Dos Only Network Is Present",
};

void ApplyOption(char letter, std::string_view value) {
  DoorSessionRecord& s = DoorSession;
  switch (letter) {
    case 'B': s.LockedBaud = NumberOfValue(value); break;
    case 'C': s.ComPort = static_cast<std::uint8_t>(NumberOfValue(value)); break;
    case 'E': s.UseEms = true; break;
    case 'F':
    case 'H': s.CommandLineMode = CommandLineMaintenance; break;
    case 'L': s.CommandLineMode = CommandLineLocal; break;
    case 'M': s.ControlFileSuffix = value; break;
    case 'N': s.NodeNumber = static_cast<std::uint8_t>(NumberOfValue(value)); break;
    case 'P': {
      std::string path(value);
      if (path.empty() || path.back() != '\\') path += '\\';
      s.DropFilePath = path;
      break;
    }
    case 'R': s.ForceRip = RipForced; break;
    case 'V': s.LocalVideoOff = true; break;
    case 'W': s.DosNetwork = true; break;
    case '?': ShowCommandHelp();
    default: break;
  }
}

}  // namespace

void ParseCommandLine() {
  DoorSession.CommandLineMode = CommandLineNormal;
  DoorSession.DropFilePath.clear();
  DoorSession.ControlFileSuffix.clear();
  for (int i = 1; i <= runtime::ParamCount(); ++i) {
    std::string arg = runtime::ParamStr(i);
    for (char& c : arg) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (arg.size() >= 2 && arg[0] == '/') ApplyOption(arg[1], std::string_view(arg).substr(2));
  }
}

void ShowHelpBanner() {
  ShowRuleLine(11, 79);
  ShowLocalClassLine(DoorSession.ProgramTitle);
  ShowLocalClassLine(DoorSession.ProgramDescription);
  ShowLocalClassLine(kMakerBanner);
  ShowRuleLine(11, 79);
}

void ShowCommandHelp() {
  ConsoleClearWindow();
  ShowHelpBanner();
  ConsoleSetForeground(7);
  ConsoleWriteLine();
  // The program's name as it was started (a BBS may start the door by a
  // link or a path of its own); the run-time gives it as argument 0.
  std::string self = runtime::ParamStr(0);
  if (self.empty()) self = "quilbo";
  ShowLocalClassLine(std::string("Commands for ") + self);
  ConsoleWriteLine();
  for (std::string_view line : kHelpLines) ShowLocalClassLine(line);
  ConsoleWriteLine();
  ConsoleWriteLine();
  // The same screen for the terminal the door was started from, where it
  // stays after the door has ended.
  const std::string rule(79, '\xC4');
  for (std::string_view line : {std::string_view(rule), DoorSession.ProgramTitle.view(),
                                DoorSession.ProgramDescription.view(), kMakerBanner,
                                std::string_view(rule), std::string_view()}) {
    runtime::ShowOnSysopTerminal(line);
  }
  runtime::ShowOnSysopTerminal(std::string("Commands for ") + self);
  runtime::ShowOnSysopTerminal("");
  for (std::string_view line : kHelpLines) runtime::ShowOnSysopTerminal(line);
  runtime::Halt(0);
}
