// DoorTextFile: a text stream whose output travels through the door's own
// writer to both screens, and whose input comes from the local keyboard with
// echo and backspace editing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Binds the stream to the device's routines; it starts closed.
void DoorTextDevice();
// Opens the stream for output (as start-up does) or for input.
void DoorTextOpenOutput();
void DoorTextOpenInput();
bool DoorTextIsOpen();
// Formatted output: text goes into the stream's 128-byte buffer, which is
// handed to SendText when it fills and at every line end and flush.
void DoorTextWrite(std::string_view text);
void DoorTextWriteLine(std::string_view text = {});
void DoorTextFlush();
// Line input from the local keyboard, echoed on the local screen only.
std::string DoorTextReadLine();
void DoorTextClose();
