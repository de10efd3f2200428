#include "door/units.h"

#include "door/probes.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/text_device.h"
#include "localscreen/ansi.h"
#include "localscreen/console.h"
#include "localscreen/probes.h"

void StartUnits() {
  DoorSession = DoorSessionRecord{};
  SavedExitProc = nullptr;
  LocalScreenInit();
  LocalAnsiStart();
  // Each unit's start values, in program order, are added here as the units
  // land: LocalScreenInit, UartInitTables, CommInitFront, DetectMultitasker,
  // and the state of the door's own units.
  // (The UART's port slots and the port front's start values go here.)
  DetectMultitasker();
  ProbesStart();
  StartupStart();
  DoorTextDevice();
}
