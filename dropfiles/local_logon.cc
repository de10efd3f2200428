// The two kinds that read no drop file: the local logon, which asks for a
// name at the console, and the sysop's maintenance run under a fixed name.
#include <string>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/console.h"
#include "localscreen/local_text.h"
#include "runtime/args.h"

namespace {

const std::string kBoxTop = "\xDA" + std::string(31, '\xC4') + "\xBF";
const std::string kBoxMiddle =
    "\xB3" + std::string(10, ' ') + "Local Logon" + std::string(10, ' ') + "\xB3";
const std::string kBoxBottom = "\xC0" + std::string(31, '\xC4') + "\xD9";

}  // namespace

void LocalLogon() {
  DoorSessionRecord& s = DoorSession;
  // A BBS that starts the door locally may give the node as the first
  // argument; an option such as /L reads as 0 and changes nothing.
  const auto node = static_cast<std::int16_t>(ParseNumber(runtime::ParamStr(1)));
  if (node > 0) s.NodeNumber = static_cast<std::uint8_t>(node);
  s.LocalMode = true;

  ConsoleWriteLine();
  ShowLocalClassLine(kBoxTop);
  ShowLocalClassLine(kBoxMiddle);
  ShowLocalClassLine(kBoxBottom);
  ShowLocalClassLine("");
  ShowLocalClassLine("Please enter your name below (or leave blank for " + s.SysopFirstName.str() +
                     " " + s.SysopLastName.str() + "):");
  ConsoleWrite(">");
  const std::string typed = ConsoleReadLine();

  if (typed.empty()) {
    s.UserFirstName = UpperCase(s.SysopFirstName);
    s.UserLastName = UpperCase(s.SysopLastName);
  } else {
    SplitIntoUserNames(UpperCase(typed));
    if (s.UserLastName.empty()) {
      ConsoleWriteLine("Please enter your last name:");
      ConsoleWrite(">");
      s.UserLastName = ConsoleReadLine();
      s.UserLastName = UpperCase(s.UserLastName);
    }
  }
  s.GraphicsMode = GraphicsAnsi;
  s.TimeLimitMinutes = 120;
  s.SecurityLevel = 255;
}

void MaintenanceLogon() {
  DoorSessionRecord& s = DoorSession;
  s.LocalMode = true;
  s.UserFirstName = "SYSTEM";
  s.UserLastName = "MAINTENANCE";
  s.TimeLimitMinutes = 120;
  s.GraphicsMode = GraphicsAnsi;
}
