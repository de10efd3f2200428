// The local console: the sysop's 80x25 colour text screen and keyboard. Cells
// live in the emulated PC's video memory at B800h (character, then
// attribute); the hardware cursor follows through INT 10h, keys come from the
// BIOS keyboard through INT 16h. Positions given to and reported by the
// console are 1-based and relative to the text window's top-left corner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Start values: the window is the whole screen, the attribute 07h.
void LocalScreenInit();

// Sets the window (absolute, 1-based) and homes the cursor in it; ignored
// unless left <= right, top <= bottom and all lie on the screen.
void ConsoleWindow(int left, int top, int right, int bottom);
// Moves the cursor inside the window; a position outside it is ignored.
void ConsoleGotoXY(int column, int row);
int ConsoleWhereX();
int ConsoleWhereY();
int ConsoleWindowLeft();
int ConsoleWindowTop();
int ConsoleWindowRight();
int ConsoleWindowBottom();

// Blanks in the current attribute over the window, cursor home.
void ConsoleClearWindow();
// Blanks from the cursor to the window's right edge; the cursor stays.
void ConsoleClearToEol();

// c 0..15: that foreground, blink off; 16 and above: c AND 0Fh, blinking.
void ConsoleSetForeground(std::uint8_t c);
// Background c AND 7; foreground and blink kept.
void ConsoleSetBackground(std::uint8_t c);
std::uint8_t ConsoleTextAttr();
void ConsoleSetTextAttr(std::uint8_t attr);

// Writes text at the cursor: 07h rings the bell, 08h steps left (not past the
// window's left edge), 0Dh goes to the left edge, 0Ah goes down a row and
// scrolls the window at its bottom; any other byte is a cell, with a wrap to
// the next row after the right edge.
void ConsoleWrite(std::string_view text);
void ConsoleWriteChar(char c);
// Text then CR LF.
void ConsoleWriteLine(std::string_view text = {});

// True when a key can be read without waiting, including the pending second
// half of an extended key.
bool ConsoleKeyPressed();
// Waits for a key. An extended key gives 0, then its scan code on the next
// call; a key with neither (Ctrl-Break) gives 3.
char ConsoleReadKey();
// A line typed with echo, at most 126 characters: backspace and Ctrl-S take
// the last one back, ESC and Ctrl-A all of them, Enter ends the line.
std::string ConsoleReadLine();

void ConsoleDelay(std::uint32_t ms);
std::uint16_t ConsoleVideoMode();
// Switches the video mode and resets the window to the whole screen.
void ConsoleSetVideoMode(std::uint16_t mode);
