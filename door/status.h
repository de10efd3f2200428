// The status line on the bottom row of the sysop's screen (the caller's
// name, the door's title, local or caller, the time left counting down), the
// F1 help line, the sysop's hot keys and the notice on a blanked screen.
#pragma once

#include <cstdint>

void RefreshStatusLine();
// True when a refresh would change the line: the second its clock showed
// has passed (a refresh asks to be woken then), or the whole line is to be
// drawn again.
bool StatusRefreshDue();
void ShowStatusHelp();
// Given the scan code of an extended local key: performs its action and
// leaves key 0, or 3 after a chat.
void MapSysopKey(std::uint8_t& key);
// Tells the caller and the log; the caller of DropCaller halts afterwards.
void DropCaller();
void ShowLocalBlank();
