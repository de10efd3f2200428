#include "door/probes.h"

bool DesqviewActive = false;
bool RipProbe() { return false; }
std::uint16_t DetectDesqview() { return 0; }
void DesqviewPause() {}
void DesqviewBeginCritical() {}
void DesqviewEndCritical() {}
void ReportMultitasker(std::string_view) {}
void GiveTimeSlice() {}
void ProbesStart() { DesqviewActive = false; }
