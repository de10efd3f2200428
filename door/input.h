// Input, time limit and carrier: one key stream merged from the caller's
// line and the sysop's keyboard, the waiting loop that watches carrier,
// gives time slices away and refreshes the status line, the caller's time
// left, and the two ends of a session that the door itself notices: time
// used up and carrier lost.
#pragma once

#include <cstdint>

// Waits for and returns the next key (never 0, never 1).
char GetKey();
// The polling loop under GetKey; the key may be 1 or 14 (Ctrl-N).
char WaitKey();
// One local keystroke; an extended key goes to the sysop keys and usually
// comes back as 0.
char ReadLocalKey();
// True with a byte when the serial side has one (pushback first).
bool RemoteGetChar(char& ch);
// Whether a key can be read without waiting.
bool KeyAvailable();

// Time between a start and a now given as times of day; a now earlier than
// the start means the session crossed midnight.
void ElapsedTime(std::int32_t now_hour, std::int32_t now_minute, std::int32_t now_second,
                 std::int32_t start_hour, std::int32_t start_minute, std::int32_t start_second,
                 std::int16_t& hours, std::int16_t& minutes, std::int16_t& seconds);
// Whole minutes the caller has left, the sysop's adjustments included.
std::int16_t TimeLeftMinutes();
// Ends the session when the time limit is used up.
void CheckTimeOut();

[[noreturn]] void HandleCarrierLoss();

// Start values of this unit's own state (called through DoorIoStart).
void InputStart();
