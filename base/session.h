// The door's session record: all of the kit's state as plain fields with
// static lifetime. The control file, the command line and the drop-file
// loader fill it in; every other unit reads and changes it.
#pragma once

#include <cstdint>

#include "runtime/halt.h"
#include "runtime/short_text.h"

using runtime::ShortText;

// The values of the record's coded fields, as the control file, the drop
// files and the command line store them.

// DropFileKind: which drop file the loader reads.
enum DropFileKindValue : std::uint8_t {
  KindMaintenance = 0,
  KindLocalLogon = 1,
  KindDorinfoStepped = 3,
  KindPcboardA = 4,
  KindChainTxt = 5,
  KindPcboardBRip = 6,
  KindDorinfoNode = 7,
  KindInfoBbs = 8,
  KindDorinfoOne = 9,
  KindPcboardB = 10,
  KindDoorSys = 11,
  KindSfdoors = 12,
  KindJumper = 13,
  KindTribbs = 14,
  KindDoor32Sys = 15,
};

// GraphicsMode: what the caller's terminal shows. Each mode picks display
// files of its own extension and falls back to the modes below it.
enum GraphicsModeValue : std::uint8_t {
  GraphicsNone = 1,
  GraphicsAscii = 2,
  GraphicsAnsi = 3,
  GraphicsAnsiMusic = 4,
  GraphicsRip = 5,
};

// CommandLineMode: /L, no mode option, /H or /F.
enum CommandLineModeValue : std::uint8_t {
  CommandLineLocal = 0,
  CommandLineNormal = 1,
  CommandLineMaintenance = 2,
};

// MultitaskerKind: what the multitasker probe found. Plain DOS 5 or later
// counts as networked until the start-up learns there is no network.
enum MultitaskerKindValue : std::uint8_t {
  MultitaskerNone = 0,
  MultitaskerDesqview = 1,
  MultitaskerWindows = 2,
  MultitaskerOs2 = 3,
  MultitaskerWindowsNt = 4,
  MultitaskerDos5Network = 5,
  MultitaskerDos5 = 6,
};

// ForceRip: /R asks for RIP graphics in a local session.
enum ForceRipValue : std::uint8_t {
  RipNotForced = 0,
  RipForced = 4,
};

// Door32CommType: the line the BBS handed over in DOOR32.SYS.
enum Door32CommTypeValue : std::uint8_t {
  Door32Local = 0,
  Door32Serial = 1,
  Door32Telnet = 2,
};

struct DoorSessionRecord {
  // Identity and terminal.
  ShortText<50> DoorName{"KORVANE Software Door"};
  ShortText<255> ProgramTitle;
  ShortText<255> ProgramDescription;
  ShortText<17> UserFirstName;
  ShortText<17> UserLastName;
  std::uint16_t SecurityLevel = 0;
  std::uint8_t NodeNumber = 1;
  // A GraphicsModeValue once the drop file is read; 0 before.
  std::uint8_t GraphicsMode = 0;
  bool AnsiCapable = false;
  bool LocalMode = false;
  std::uint8_t DropFileKind = KindLocalLogon;
  ShortText<255> DropFilePath;
  bool DorinfoGraphicsStep = false;
  ShortText<70> BbsName;
  ShortText<30> SysopFirstName;
  ShortText<30> SysopLastName;
  std::uint8_t CommandLineMode = CommandLineNormal;
  ShortText<2> ControlFileSuffix;
  std::uint8_t MultitaskerKind = MultitaskerNone;
  std::uint8_t ForceRip = RipNotForced;
  bool UseEms = false;
  bool DosNetwork = false;
  bool LocalVideoOff = false;

  // Serial line.
  std::uint8_t ComPort = 0;
  std::int32_t BaudRate = 0;
  std::int32_t LockedBaud = 0;
  bool UseFossil = false;
  bool UseDigiBoard = false;
  bool PortOpen = false;
  std::uint16_t PortAddressSetting[4] = {0, 0, 0, 0};
  std::uint8_t PortIrqSetting[4] = {0, 0, 0, 0};

  // Time.
  std::int16_t TimeLimitMinutes = 0;
  std::uint16_t MaxTimeMinutes = 999;
  std::int16_t TimeAdjustMinutes = 0;
  std::uint16_t StartHour = 0;
  std::uint16_t StartMinute = 0;
  std::uint16_t StartSecond = 0;
  bool TimeLimitOn = true;
  std::uint8_t TimeOutMargin = 1;
  bool ShowTimeOutMessage = false;
  bool TimeExpired = false;
  bool CarrierLost = false;

  // Screen and colour state.
  std::uint8_t ScreenRows = 25;
  std::uint16_t StartupVideoMode = 3;
  std::uint8_t DefaultForeground = 7;
  std::uint8_t DefaultBackground = 0;
  std::uint8_t RemoteForeground = 7;
  std::uint8_t RemoteBackground = 0;
  std::uint8_t LocalForeground = 7;
  std::uint8_t LocalBackground = 0;
  std::uint8_t StatusForeground = 7;
  std::uint8_t StatusBackground = 1;
  bool LocalColorOn = true;
  bool LocalAnsiOn = false;
  bool PagerOn = false;
  std::int16_t LinesSincePause = 1;
  bool StatusUpdatesOn = true;
  bool StatusRedraw = true;
  bool StatusHelpShown = false;
  std::int16_t ShownSeconds = 999;

  // Input state.
  ShortText<255> TypeAheadBuffer;
  ShortText<255> KeyMacro;
  char PendingKey = 0;
  ShortText<255> RemotePushback;
  bool LastKeyRemote = false;
  std::int16_t IdleCounter = 0;
  bool ChatActive = false;
  char DeviceLastKey = 0;

  // The line the BBS handed over in DOOR32.SYS and the handle it named.
  std::uint8_t Door32CommType = Door32Local;
  std::int32_t Door32Handle = -1;
};

// The one session of this program run.
extern DoorSessionRecord DoorSession;

// The exit handler that was installed before StartSession installed its own.
extern runtime::ExitHandler SavedExitProc;
