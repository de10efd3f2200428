// Output to both screens at once, the caller's and the sysop's: text,
// pipe-coded text, colours, the cursor and display files. Every call sends
// to the caller first (unless the session is local) and may end the door
// when the caller has hung up. Texts are cut to 255 characters.
#pragma once

#include <string_view>

namespace quilbo {

// The PC's text colours. A foreground of 16 to 31 is the same colour
// blinking; a background is 0 to 7.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGray = 7,
  kDarkGray = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
  kBlink = 16,
};

void SendText(std::string_view text);       // no line end
void SendLine(std::string_view text = {});  // then CR LF; counts for the pager
void SendChar(char c);
// |00 to |15 set the foreground, |16 to |23 the background, |B0 to |B7 the
// background too; any other | is shown as it is.
void SendPipeText(std::string_view text);
// To the caller alone (an ANSI sequence of the door's own, say).
void SendToCaller(std::string_view bytes);

void ClearScreen();
void ClearToEndOfLine();
// Column 1 to 80, row 1 to 24 (row 25 is the sysop's status line).
void GotoXY(int column, int row);

// Each does nothing for a value out of range.
void SetForeground(int colour);
void SetBackground(int colour);
void SetColours(int foreground, int background);

// Plays a display file to both screens (Ctrl-S holds it, Ctrl-C or Ctrl-K
// stops it). A name with an extension is played as it is; without one,
// the file for the caller's terminal is chosen, falling back to the plainer
// ones: "NEWS" plays NEWS.ANS for an ANSI caller, else NEWS.ASC, else
// NEWS; NEWS.MUS for a caller with ANSI music first.
void ShowDisplayFile(std::string_view name);
// The pager: with it on, output pauses at "<More>" every screenful.
void SetPager(bool on);
void MorePrompt();

// The message between bells, "Error : " and the message, no line end.
void ShowErrorLine(std::string_view message);

}  // namespace quilbo
