// Output to both screens at once: the caller's terminal over the port front
// and the sysop's local screen. The colour encoder turns PC colour numbers
// into ANSI select-graphic-rendition sequences for the caller while setting
// the same colour locally; pipe codes (|00..|15, |16..|23, |B0..|B7) inside
// a text change the colour instead of being printed; the pager pauses with
// "<More>"; ShowDisplayFile plays a text or ANSI file to both sides.
#pragma once

#include <cstdint>
#include <string_view>

// Texts are cut to 255 bytes first, as the kit's ShortText[255] parameters.
void SendRemote(std::string_view text);     // caller only; checks carrier first
void SendText(std::string_view text);       // both sides, no line end
void SendLine(std::string_view text = {});  // both sides, CR LF, counts for the pager
void SendChar(char ch);
void SendPipeText(std::string_view text);   // both sides, pipe codes acted on
void LocalPipeText(std::string_view text);  // local screen only, pipe codes acted on

void ClearScreen();
void ClearToEol();
void GotoXYBoth(int column, int row);
void ClearRows(int column, int first_row, int last_row);

// Colour operations; each does nothing for a value out of range.
void SetForeground(std::uint8_t fg);  // 0..31
void SetBackground(std::uint8_t bg);  // 0..7
void SetColors(std::uint8_t fg, std::uint8_t bg);
void LocalTextColor(std::uint8_t fg);
void LocalTextBackground(std::uint8_t bg);

void MorePrompt();
void ShowDisplayFile(std::string_view name);
// True when the (up to) three characters are a pipe code, after applying it.
bool ParsePipeCode(std::string_view slice);

// Start values of the output, input, status and chat units' own state.
void DoorIoStart();
