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
