// Probes of the PC the door runs on, through the BIOS: the video adapter and
// the cursor shape that suits it.
#pragma once

#include <cstdint>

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
