// The animated press-a-key prompt that ends the door's show, and the small
// text and screen helpers that the session screens, the log and the main
// flow share.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_text.h"

// Plays one of the ten prompt animations "Prompts/Enter1.ANS" to
// "Prompts/Enter10.ANS" until a key is waiting; the key stays unread.
void ShowEnterPrompt();
// Sends text one character at a time in the colour of its class, then a
// line end.
void ShowClassColoredLine(std::string_view text);
// The text centred in 79 columns: blanks before and after it.
runtime::Text255 CenterText(std::string_view text);
// Lower case, then a capital at the start and after a blank, digit or
// punctuation (but not after an apostrophe): MARY-ANN reads Mary-Ann.
runtime::Text255 ProperCase(std::string_view text);
runtime::Text255 LowerCase(std::string_view text);
runtime::Text255 RepeatChar(char ch, std::uint8_t count);
runtime::Text255 NumberText(std::int32_t n);
// Waits until the BIOS tick count has advanced by ticks (18.2 a second).
void WaitTicks(std::int32_t ticks);
// Blanks the local status row (row 25) straight in video memory.
void BlankStatusRow();
// The message between bells, as "Error : " + message, with no line end.
void ShowErrorLine(std::string_view message);

// The door's random generator: Randomize seeds it from the DOS clock;
// Random(n) gives a whole number from 0 to n-1 (0 when n is 0 or less).
void Randomize();
std::int32_t Random(std::int32_t n);

// The DOS clock (INT 21h 2Ah and 2Ch).
struct DosTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};
struct DosDate {
  int year = 1980, month = 1, day = 1, weekday = 2;
};
DosTime GetDosTime();
DosDate GetDosDate();
