#include "door/units.h"

#include "base/session.h"
#include "comm/front.h"
#include "comm/uart.h"
#include "door/output.h"
#include "door/probes.h"
#include "door/startup.h"
#include "door/text_device.h"
#include "localscreen/ansi.h"
#include "localscreen/console.h"
#include "runtime/halt.h"

namespace {

// The run-time's report of a run-time error, on the local screen where the
// exit chain left it.
void ShowRunError(std::string_view line) { ConsoleWriteLine(line); }

}  // namespace

void StartUnits() {
  DoorSession = DoorSessionRecord{};
  SavedExitProc = nullptr;
  // The units in program order: the local screen, the UART driver's four
  // empty port slots, the port front, the multitasker probe, then the door's
  // own units (output and input, probes, the text stream). The start-up's
  // driver text needs no start: the session's start clears it before use.
  LocalScreenInit();
  LocalAnsiStart();
  UartInitTables();
  CommInitFront();
  DetectMultitasker();
  DoorIoStart();
  ProbesStart();
  DoorTextDevice();
  runtime::SetRunErrorScreen(ShowRunError);
}
