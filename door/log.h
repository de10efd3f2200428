// The session log "DoOR.LOG" and the two steps that bracket every door run:
// the entry lines with the first screen, and the exit line with the farewell
// screen. Every line carries the time of day; the file is created with a
// small header the first time a line is written, and opened and closed for
// every line so that nodes sharing the directory can all write to it.
#pragma once

#include <string_view>

#include "runtime/files.h"
#include "runtime/short_text.h"

// Appends ClockText, a blank and the message (cut to 255 in all) to the log,
// creating the file with its header first when it does not exist.
void WriteLogLine(std::string_view message);
// True while WriteLogLine is at work (waiting for another node's lock, say):
// a line that a signal or a time-out wants to add then is not written.
bool LogLineBeingWritten();
void LogDoorEntry();
void LogDoorExit();

// The caller's first and last name, proper-cased, with a blank between.
runtime::Text255 UserDisplayName();
// True when the file's attributes can be read (it exists).
bool LogFileExists(std::string_view name);
// Opens file for appending, retrying every millisecond; after 5000 failed
// attempts tells both screens and ends the program.
void AppendWithRetry(runtime::TextFile& file, std::string_view name);

// Clock texts, all from the DOS clock at the moment of the call.
runtime::Text255 DateText();         // DD/MM/YY
runtime::Text255 TimeText();         // HH:MM
runtime::Text255 ClockText();        // HH:MM:SS
runtime::Text255 WeekdayDateText();  // Weekday D/M/YYYY
runtime::Text255 TwoDigitText(int n);
