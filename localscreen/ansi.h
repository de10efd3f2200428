// The local ANSI emulator: renders the ANSI sequences of text sent to the
// caller on the local console. Its state survives between calls, so a
// sequence split over several texts works.
//
// What it understands (n is one or two digits; any non-digit separates):
//   ESC[n;...m, ESC[n;...J  colours: 0 reset, 1 bold, 5 blink, 30-37 and
//                           40-47 fore- and background, 2 clears the window
//                           (so ESC[2J clears); other numbers are ignored. A
//                           sequence without any of 0, 2, 5, 30-47 shows the
//                           current foreground bright.
//   ESC[row;colH, ESC[row;colf   cursor to (col, row) of the window
//   ESC[nA ESC[nB ESC[nC ESC[nD  cursor up, down, right, left; a move off
//                           the 80x25 screen does nothing
//   ESC[K, ESC[k            clear to the end of the row
//   ESC[s, ESC[u            save and restore the cursor position
//   form feed               clear the window (also inside a sequence)
//   tab                     blanks up to the next column that is a multiple
//                           of 8 (also inside a sequence)
// A sequence with a private byte ("<", "=", ">" or "?" right after the "[")
// or an intermediate byte (20h to 2Fh) after its parameters is none of
// these: it ends at its own final byte (40h to 7Eh) and is ignored, as
// ESC[?7h, ESC[?25l, ESC[=7h and ESC[2 q are.
// Any other character after ESC[ is collected until one of the final
// characters above or 0Eh arrives; a carriage return abandons the sequence.
// A sequence ending in 0Eh, or one that outgrew 255 characters, is shown as
// text on a line of its own. ESC followed by anything but "[" shows the ESC
// and drops the character after it. Everything else is written as text.
#pragma once

#include <string_view>

// Program-start values of the emulator: everything false, 0 or empty.
void LocalAnsiStart();
// Leaves any sequence being collected and clears bold and blink; the current
// ANSI foreground and the saved cursor position stay.
void LocalAnsiReset();
void LocalAnsiChar(char ch);
void LocalAnsiText(std::string_view s);
