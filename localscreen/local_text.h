// Lines on the local console that the kit writes before the serial port is
// open: rule lines, lines in the local class colours and the start-up error
// box.
#pragma once

#include <cstdint>
#include <string_view>

// count horizontal box lines (C4h) in the given local colour, then a line end.
void ShowRuleLine(std::uint8_t color, std::uint8_t count);
// The text in the local class colours (A-Z 8, a-z 15, controls and high
// characters 15, everything else 12), then a line end.
void ShowLocalClassLine(std::string_view text);
// Two bells, "ERROR: " + message, two bells, then a pause of 2000 ms; the
// same for the sysop's terminal where no sysop screen shows it. report
// goes to the sysop's terminal and the log (runtime's ReportToSysop): the
// message in the sysop's words, with what to fix (the message itself when
// empty).
void ShowStartupError(std::string_view message, std::string_view report = {});
