#include "door/units.h"

#include "door/session.h"

void StartUnits() {
  DoorSession = DoorSessionRecord{};
  SavedExitProc = nullptr;
  // Each unit's start values, in program order, are added here as the units
  // land: LocalScreenInit, UartInitTables, CommInitFront, DetectMultitasker,
  // and the state of the door's own units.
}
