/*
 * Writes short lines at the console's current cursor, changing the foreground before each
 * character where colours vary. The colour set last stays in force afterwards. The start-up error
 * keeps the current colours and also hands its text to the runtime's reporting.
 */
#include "localscreen/local_text.h"

#include <string>

#include "localscreen/console.h"
#include "runtime/report.h"

namespace {

std::uint8_t LocalClassColor(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 8;
  if (c >= 'a' && c <= 'z') return 15;
  if (c < 0x20 || c > 0x7F) return 15;
  return 12;
}

}  // namespace

void ShowRuleLine(std::uint8_t color, std::uint8_t count) {
  ConsoleSetForeground(color);
  ConsoleWriteLine(std::string(count, '\xC4'));
}

void ShowLocalClassLine(std::string_view text) {
  // The kit takes the line as a text of at most 255 characters.
  text = text.substr(0, 255);
  for (char c : text) {
    // The cast keeps high bytes positive where char is signed: C4h arrives as 196 and gives 15.
    ConsoleSetForeground(LocalClassColor(static_cast<unsigned char>(c)));
    ConsoleWriteChar(c);
  }
  ConsoleWriteLine();
}

void ShowStartupError(std::string_view message, std::string_view report) {
  ConsoleWrite("\a\a");
  std::string line = "ERROR: ";
  line += message.substr(0, 255);
  ConsoleWriteLine(line);
  runtime::ShowUnlessOnScreen("\a\a" + line + "\a\a");
  runtime::ReportToSysop(report.empty() ? message : report);
  ConsoleWrite("\a\a");
  ConsoleDelay(2000);
}
