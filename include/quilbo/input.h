// Keys from the caller and the sysop, merged into one stream, and the
// waits a door makes. A wait watches carrier, the time limit, the idle
// limit and the sysop's keys, and keeps the status line up to date; it
// ends the door (as Halt does) when the session ends under it.
#pragma once

namespace quilbo {

// Waits for the next key from either side. The sysop's function keys are
// the kit's (status line, chat, time, drop) and never come here.
char GetKey();
// Whether GetKey would return at once.
bool KeyAvailable();

// Plays the kit's animated "press a key" prompt until a key is waiting;
// the key stays unread.
void ShowEnterPrompt();

}  // namespace quilbo
