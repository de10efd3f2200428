// The public calls of quilbo/output.h and quilbo/input.h over the kit's
// output and input units.
#include "quilbo/output.h"

#include <cstdint>
#include <string_view>

#include "base/session.h"
#include "door/input.h"
#include "door/output.h"
#include "door/text_helpers.h"
#include "quilbo/input.h"

namespace quilbo {

namespace {

// The kit's colour calls take a byte and ignore a value out of range; an
// int beyond a byte must not wrap into range on the way.
std::uint8_t ColourByte(int colour) {
  return colour < 0 || colour > 255 ? std::uint8_t{255} : static_cast<std::uint8_t>(colour);
}

}  // namespace

void SendText(std::string_view text) { ::SendText(text); }
void SendLine(std::string_view text) { ::SendLine(text); }
void SendChar(char c) { ::SendChar(c); }
void SendPipeText(std::string_view text) { ::SendPipeText(text); }
void SendToCaller(std::string_view bytes) { ::SendRemote(bytes); }

void ClearScreen() { ::ClearScreen(); }
void ClearToEndOfLine() { ::ClearToEol(); }
void GotoXY(int column, int row) { ::GotoXYBoth(column, row); }

void SetForeground(int colour) { ::SetForeground(ColourByte(colour)); }
void SetBackground(int colour) { ::SetBackground(ColourByte(colour)); }
void SetColours(int foreground, int background) {
  ::SetColors(ColourByte(foreground), ColourByte(background));
}

void ShowDisplayFile(std::string_view name) { ::ShowDisplayFile(name); }
void SetPager(bool on) { DoorSession.PagerOn = on; }
void MorePrompt() { ::MorePrompt(); }
void ShowErrorLine(std::string_view message) { ::ShowErrorLine(message); }

char GetKey() { return ::GetKey(); }
bool KeyAvailable() { return ::KeyAvailable(); }
void ShowEnterPrompt() { ::ShowEnterPrompt(); }

}  // namespace quilbo
