#include "door/startup.h"

#include "base/session.h"
#include "comm/front.h"
#include "config/control_file.h"
#include "door/output.h"
#include "door/probes.h"
#include "door/text_device.h"
#include "door/text_helpers.h"
#include "dropfiles/loader.h"
#include "dropfiles/readers.h"
#include "localscreen/ansi.h"
#include "localscreen/console.h"
#include "localscreen/probes.h"
#include "pc/machine.h"
#include "runtime/halt.h"

LineHandoverHook Door32LineHook = nullptr;

namespace {

// What the FOSSIL or DigiBoard driver said about itself when it was chosen.
runtime::Text255 DriverInfo;

void ClearLocalSession() {
  ConsoleWindow(1, 1, 80, 25);
  ConsoleClearWindow();
  ConsoleWindow(1, 1, 80, DoorSession.ScreenRows - 1);
}

void SelectDriver() {
  if (DoorSession.UseFossil) {
    CommSelectFossil(DriverInfo);
  } else if (DoorSession.UseDigiBoard) {
    CommSelectDigi(DriverInfo);
  } else {
    CommSelectInternal();
  }
}

// A BBS that hands over its own line in DOOR32.SYS: the program plugs it in
// as the caller's line before the port opens on it.
void TakeDoor32Line() {
  if (DoorSession.DropFileKind != KindDoor32Sys || Door32LineHook == nullptr) return;
  if (DoorSession.Door32CommType == 0 || DoorSession.Door32Handle < 0) return;
  Door32LineHook(DoorSession.Door32Handle);
}

[[noreturn]] void PortFailed() {
  ConsoleWriteLine();
  if (DoorSession.UseFossil) {
    ConsoleWriteLine("Fossil was not initialized properly! You should change to INTERNAL");
    ConsoleWriteLine("communications routines.");
  } else if (DoorSession.UseDigiBoard) {
    ConsoleWriteLine("DigiDriver was not initialized properly!");
  }
  pc::Delay(3000);
  runtime::Halt(0);
}

}  // namespace

void StartupStart() { DriverInfo.clear(); }

void OpenSessionPort() {
  CommOpen(DoorSession.ComPort);
  CommSetRate(DoorSession.LockedBaud != 0 ? DoorSession.LockedBaud : DoorSession.BaudRate);
  DoorSession.PortOpen = true;
}

void ReleasePort() {
  if (DoorSession.PortOpen) CommDrainOutput();
  CommClose(DoorSession.ComPort);
  DoorSession.PortOpen = false;
}

void SessionExitHandler() {
  if (!DoorSession.LocalMode) ReleasePort();
  if (ConsoleVideoMode() != DoorSession.StartupVideoMode) {
    ConsoleSetVideoMode(DoorSession.StartupVideoMode);
  }
  ShowCursor();
  runtime::ExitProc = SavedExitProc;
}

void StartSession() {
  DoorSessionRecord& s = DoorSession;
  LocalAnsiReset();
  s.StartupVideoMode = ConsoleVideoMode();
  s.RemotePushback.clear();
  DriverInfo.clear();
  s.UseDigiBoard = false;
  s.UseFossil = false;
  s.LocalAnsiOn = false;
  s.PagerOn = false;
  s.ScreenRows = 25;
  s.IdleCounter = 0;
  s.StatusHelpShown = false;
  s.ChatActive = false;
  ClearLocalSession();
  s.NodeNumber = 1;
  s.StatusForeground = 7;
  s.StatusBackground = 1;
  s.ForceRip = 0;
  s.ComPort = 0;
  s.PendingKey = 0;
  s.PortOpen = false;
  s.CarrierLost = false;
  s.TimeExpired = false;
  SavedExitProc = runtime::ExitProc;
  runtime::ExitProc = SessionExitHandler;
  s.StatusRedraw = true;
  CommDefaultPorts(s.PortAddressSetting, s.PortIrqSetting);
  ReadControlFile("Door.Ctl");
  s.ScreenRows = 25;
  ClearLocalSession();
  LocalTextColor(7);
  LocalTextBackground(0);
  s.DefaultForeground = 7;
  s.DefaultBackground = 0;
  const DosTime start = GetDosTime();
  s.StartHour = static_cast<std::uint16_t>(start.hour);
  s.StartMinute = static_cast<std::uint16_t>(start.minute);
  s.StartSecond = static_cast<std::uint16_t>(start.second);
  LoadDropFile();
  CommSetPorts(s.PortAddressSetting, s.PortIrqSetting);
  if (!s.LocalMode) {
    TakeDoor32Line();
    SelectDriver();
    OpenSessionPort();
    if (!CommOpenOk) PortFailed();
  }
  if (s.ForceRip == 4 && s.LocalMode) s.GraphicsMode = 5;
  if (s.GraphicsMode != 5 && RipProbe()) s.GraphicsMode = 5;
  DetectDesqview();
  s.RemoteForeground = s.DefaultForeground;
  s.RemoteBackground = s.DefaultBackground;
  if (s.GraphicsMode == 3) {
    SetForeground(s.StatusForeground);
    SetBackground(s.StatusBackground);
  }
  s.LinesSincePause = 1;
  s.TimeLimitOn = true;
  s.TimeAdjustMinutes = 0;
  s.KeyMacro.clear();
  s.TypeAheadBuffer.clear();
  s.TimeOutMargin = 1;
  s.ShowTimeOutMessage = false;
  s.UserFirstName = ProperCase(s.UserFirstName);
  s.UserLastName = ProperCase(s.UserLastName);
  DoorTextDevice();
  DoorTextOpenOutput();
  if (!s.DosNetwork && s.MultitaskerKind == 5) s.MultitaskerKind = 6;
  ReportMultitasker(DriverInfo);
}
