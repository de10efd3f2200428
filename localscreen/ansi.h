// The local ANSI emulator: renders the ANSI sequences of text sent to the
// caller on the local console. It understands colours (SGR), cursor moves,
// save and restore of the cursor, clears, form feed and tab; everything else
// is written as text. Its state survives between calls, so a sequence split
// over several texts works.
#pragma once

#include <string_view>

// Program-start values of the emulator: everything false, 0 or empty.
void LocalAnsiStart();
// Leaves any sequence being collected and clears bold and blink; the current
// ANSI foreground and the saved cursor position stay.
void LocalAnsiReset();
void LocalAnsiChar(char ch);
void LocalAnsiText(std::string_view s);
