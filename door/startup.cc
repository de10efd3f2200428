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
#include "runtime/report.h"

#include <string>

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

// A BBS that hands over its own line in DOOR32.SYS: the World takes it as
// the caller's line before the port opens on it. Otherwise the answer is
// why the handle cannot be used (empty when none was offered or the World
// keeps its line by choice).
std::string TakeDoor32Line() {
  if (DoorSession.DropFileKind != KindDoor32Sys) return {};
  if (DoorSession.Door32CommType == Door32Local) return {};
  const std::int32_t handle = DoorSession.Door32Handle;
  std::string why;
  if (pc::TakeLineFromHandle(handle, why) || why.empty()) return {};
  return "DOOR32.SYS line handle " + std::to_string(handle) + " " + why + "; it is not used";
}

// Why the DOOR32.SYS handle was not used, once the World has said whether
// a caller's line is plugged in: a handle of -1 with the call on another
// line is how some BBSes always write the file, which the log notes; any
// other unusable handle is for the sysop to fix.
void TellUnusedHandle(const std::string& why, bool line_plugged_in) {
  if (why.empty()) return;
  if (line_plugged_in && DoorSession.Door32Handle == -1) {
    runtime::NoteInLog(why);
  } else {
    runtime::ReportToSysop(why);
  }
}

// A drop file that says local, on a line the sysop named: the caller is on
// that line (some BBSes write a local drop file for every door they run on
// standard I/O). The port is the first one, as for a DOOR32.SYS line.
void ServeOnGivenLine() {
  DoorSessionRecord& s = DoorSession;
  if (!pc::CallerLineNamed() || !s.LocalMode || s.CommandLineMode == CommandLineLocal) return;
  if (s.DropFileKind == KindLocalLogon || s.DropFileKind == KindMaintenance) return;
  s.LocalMode = false;
  if (s.ComPort == 0) s.ComPort = 1;
}

// A remote session with no line to its caller: nobody would ever see it, and
// a carrier that was never there is no caller hanging up.
[[noreturn]] void NoCallerLine() {
  const std::string_view message =
      "No line to the caller: a remote session needs --line, a DOOR32.SYS handle, or standard "
      "input and output that are a socket, pipe or terminal";
  ConsoleWriteLine();
  ConsoleWriteLine(message.substr(0, 79));
  runtime::ReportToSysop(message);
  pc::Delay(2000);
  runtime::Halt(0);
}

[[noreturn]] void PortFailed() {
  ConsoleWriteLine();
  if (DoorSession.UseFossil) {
    ConsoleWriteLine("Fossil was not initialized properly! You should change to INTERNAL");
    ConsoleWriteLine("communications routines.");
  } else if (DoorSession.UseDigiBoard) {
    ConsoleWriteLine("DigiDriver was not initialized properly!");
  }
  const char* driver = DoorSession.UseFossil      ? "the FOSSIL driver"
                       : DoorSession.UseDigiBoard ? "the DigiBoard driver"
                                                  : "the internal UART driver";
  runtime::ReportToSysop("Port failure: COM" + std::to_string(DoorSession.ComPort) +
                         " did not open with " + driver);
  pc::Delay(3000);
  runtime::Halt(0);
}

}  // namespace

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
  s.ForceRip = RipNotForced;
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
  // The local logon asks at the keyboard, so the sysop's screen must be
  // there before it; every other kind says what it is in the drop file.
  const bool logon_here = s.DropFileKind == KindLocalLogon || s.DropFileKind == KindMaintenance;
  if (logon_here) pc::TellSessionKind(true);
  LoadDropFile();
  CommSetPorts(s.PortAddressSetting, s.PortIrqSetting);
  if (!logon_here) {
    ServeOnGivenLine();
    const std::string unused_handle = s.LocalMode ? std::string() : TakeDoor32Line();
    const bool line_plugged_in = pc::TellSessionKind(s.LocalMode);
    TellUnusedHandle(unused_handle, line_plugged_in);
    if (!line_plugged_in && !s.LocalMode) NoCallerLine();
  }
  if (!s.LocalMode) {
    SelectDriver();
    OpenSessionPort();
    if (!CommOpenOk) PortFailed();
  }
  if (s.ForceRip == RipForced && s.LocalMode) s.GraphicsMode = GraphicsRip;
  if (s.GraphicsMode != GraphicsRip && RipProbe()) s.GraphicsMode = GraphicsRip;
  DetectDesqview();
  s.RemoteForeground = s.DefaultForeground;
  s.RemoteBackground = s.DefaultBackground;
  if (s.GraphicsMode == GraphicsAnsi) {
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
  if (!s.DosNetwork && s.MultitaskerKind == MultitaskerDos5Network) {
    s.MultitaskerKind = MultitaskerDos5;
  }
  ReportMultitasker(DriverInfo);
}
