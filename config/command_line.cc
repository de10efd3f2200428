#include "config/command_line.h"

#include "runtime/halt.h"

void ParseCommandLine() {}
void ShowCommandHelp() { runtime::Halt(0); }
void ShowHelpBanner() {}
void ShowRuleLine(std::uint8_t, std::uint8_t) {}
void ShowLocalClassLine(std::string_view) {}
void ShowStartupError(std::string_view) {}
