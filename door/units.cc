#include "door/units.h"

#include "comm/front.h"
#include "comm/uart.h"
#include "door/output.h"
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
  UartInitTables();
  CommInitFront();
  DetectMultitasker();
  DoorIoStart();
  ProbesStart();
  StartupStart();
  DoorTextDevice();
}
