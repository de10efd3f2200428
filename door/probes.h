// The start-up probes and the idle call: the RIP query to the caller's
// terminal, the DESQview check, the report of which multitasker and which
// serial driver answered, and the release of the processor that every wait
// loop uses.
#pragma once

#include <cstdint>
#include <string_view>

// Set when DESQview answered its installation check; never cleared.
extern bool DesqviewActive;

// True when the caller's terminal answered the RIPscrip query with "RIP";
// false at once in a local session.
bool RipProbe();
// DESQview's version when it is running, else 0.
std::uint16_t DetectDesqview();
void DesqviewPause();
void DesqviewBeginCritical();
void DesqviewEndCritical();
// The multitasker line, and the driver's own text for FOSSIL and DigiBoard.
void ReportMultitasker(std::string_view driver_info);
// Gives the rest of this time slice to whatever multitasker runs.
void GiveTimeSlice();
// Sets DoorSession.MultitaskerKind to what answers: DESQview, Windows, OS/2,
// Windows NT, plain DOS with true version 5 or later, or none.
void DetectMultitasker();
void ProbesStart();
