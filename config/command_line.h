// The door's command line: the slash options the BBS starts it with, and the
// local-screen helpers used before the serial port is open (the help screen,
// rule lines, class-coloured lines and the start-up error box).
#pragma once

#include <cstdint>
#include <string_view>

// Reads the program's arguments into the session: mode, node, drop-file
// path, control-file suffix, locked rate, port, RIP, local video, network.
void ParseCommandLine();
// The /? screen on the local console; ends the program with exit code 0.
[[noreturn]] void ShowCommandHelp();
// The banner block at the top of the help screen.
void ShowHelpBanner();
// count horizontal box lines (C4h) in the given local colour, then a line end.
void ShowRuleLine(std::uint8_t color, std::uint8_t count);
// The text in the local class colours (A-Z 8, a-z 15, controls and high
// characters 15, everything else 12), then a line end.
void ShowLocalClassLine(std::string_view text);
// Two bells, "ERROR: " + message, two bells, then a pause of 2000 ms.
void ShowStartupError(std::string_view message);
