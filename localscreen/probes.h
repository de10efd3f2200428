// Probes of the PC the door runs on, through the BIOS and DOS: the video
// adapter and the cursor shape that suits it, whether a file exists, and the
// multitasker or operating-system box the program runs under.
#pragma once

#include <cstdint>
#include <string_view>

// True when the file can be opened for reading; nothing is read and nothing
// is left open.
bool FileExists(std::string_view name);
// True when an EGA or VGA BIOS answers its information call.
bool HasEgaOrVga();
// 0 monochrome, 1 colour (neither EGA nor VGA), 2 EGA/VGA with a monochrome
// display, 3 EGA/VGA with a colour display.
std::uint8_t VideoAdapterKind();
// Scan lines of one character cell.
std::uint16_t CursorCellHeight();
void HideCursor();
// A two-line underline cursor at the bottom of the cell.
void ShowCursor();
// Sets DoorSession.MultitaskerKind: 0 none, 1 DESQview, 2 Windows, 3 OS/2,
// 4 Windows NT, 5 plain DOS with true version 5 or later.
void DetectMultitasker();
