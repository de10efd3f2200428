// Opening and closing the session: StartSession runs once before anything is
// shown to the caller; SessionExitHandler runs at every halt and releases the
// port, the video mode and the cursor.
#pragma once

#include <cstdint>

void StartSession();
void SessionExitHandler();
// Opens the serial port with ComPort and sets its rate.
void OpenSessionPort();
// The port half of the exit handler.
void ReleasePort();

// The sysop named the caller's line on the program's command line: a
// caller is on it. A drop file that says the session is local is then
// served on that line as a remote session; a local logon, a maintenance run
// and /L stay local.
extern bool CallerLineGiven;
// Told once whether the session has a caller on a line (local false): just
// before a local logon asks at the keyboard, else once the drop file is read
// and a DOOR32.SYS handle was offered. The program picks the caller's line
// and the sysop's screen by it, and answers whether a caller's line is
// plugged in; a remote session without one ends at once, saying so.
using SessionKindHook = bool (*)(bool local);
extern SessionKindHook SessionKindKnownHook;
