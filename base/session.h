// The door's session record: all of the kit's state as plain fields with
// static lifetime. The control file, the command line and the drop-file
// loader fill it in; every other unit reads and changes it.
#pragma once

#include <cstdint>

#include "runtime/halt.h"
#include "runtime/short_text.h"

using runtime::ShortText;

struct DoorSessionRecord {
  // Identity and terminal.
  ShortText<50> DoorName{"KORVANE Software Door"};
  ShortText<255> ProgramTitle;
  ShortText<255> ProgramDescription;
  ShortText<17> UserFirstName;
  ShortText<17> UserLastName;
  std::uint16_t SecurityLevel = 0;
  std::uint8_t NodeNumber = 1;
  // 1 none, 2 plain ASCII, 3 ANSI, 4 ANSI with music, 5 RIP.
  std::uint8_t GraphicsMode = 0;
  bool AnsiCapable = false;
  bool LocalMode = false;
  std::uint8_t DropFileKind = 1;
  ShortText<255> DropFilePath;
  bool DorinfoGraphicsStep = false;
  ShortText<70> BbsName;
  ShortText<30> SysopFirstName;
  ShortText<30> SysopLastName;
  // 0 local (/L), 1 none, 2 maintenance (/H or /F).
  std::uint8_t CommandLineMode = 1;
  ShortText<2> ControlFileSuffix;
  std::uint8_t MultitaskerKind = 0;
  std::uint8_t ForceRip = 0;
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

  // The line the BBS handed over in DOOR32.SYS: 0 local, 1 serial, 2 telnet,
  // and the handle it named.
  std::uint8_t Door32CommType = 0;
  std::int32_t Door32Handle = -1;
};

// The one session of this program run.
extern DoorSessionRecord DoorSession;

// The exit handler that was installed before StartSession installed its own.
extern runtime::ExitHandler SavedExitProc;
