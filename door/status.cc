// The status line on the bottom row of the sysop's screen, which the caller
// never sees, the F1 help line, the sysop's hot keys, and the notice on a
// blanked local screen.
#include "door/status.h"

#include <string_view>

#include "base/session.h"
#include "door/chat.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/probes.h"
#include "door/text_helpers.h"
#include "localscreen/console.h"
#include "localscreen/probes.h"
#include "pc/machine.h"
#include "runtime/halt.h"

namespace {

// B3h is the vertical box line and F1h the plus-minus sign of code page 437.
constexpr std::string_view kTitleBar = "|09\xB3|08 ";
constexpr std::string_view kHelpBox = "|09\xB3|15F1 |07Help|09\xB3";
constexpr std::string_view kLocalBox = "|12LOCAL|09\xB3";
constexpr std::string_view kCallerBox = "|12CALL!|09\xB3";
constexpr std::string_view kHelpLine =
    "|15 F1 |07Toggle |09\xB3 |15Alt C |07Chat |09\xB3 |15PgUp/PgDn |07\xF1"
    "5 Min|09\xB3 |15Alt T |07Twit |09\xB3";
constexpr std::string_view kHelpLocal = "|12 LOCAL |09\xB3";
constexpr std::string_view kHelpCaller = "|12CALLER |09\xB3";

constexpr int kTitleEnd = 55;
constexpr int kHelpColumn = 58;
constexpr int kClockColumn = 73;
// Columns 73 to 79: a character in the bottom row's last cell would scroll
// the whole screen.
constexpr std::size_t kClockWidth = 7;

// What the status line needs to put back after drawing on the bottom row:
// the cursor in the text window, the local colours, the cursor's shape.
struct SavedLocal {
  int column;
  int row;
  std::uint8_t foreground;
  std::uint8_t background;
};

SavedLocal EnterStatusRow() {
  SavedLocal saved{ConsoleWhereX(), ConsoleWhereY(), DoorSession.LocalForeground,
                   DoorSession.LocalBackground};
  HideCursor();
  ConsoleWindow(1, 1, 80, DoorSession.ScreenRows);
  return saved;
}

void LeaveStatusRow(const SavedLocal& saved) {
  LocalTextColor(saved.foreground);
  LocalTextBackground(saved.background);
  ConsoleWindow(1, 1, 80, DoorSession.ScreenRows - 1);
  ConsoleGotoXY(saved.column, saved.row);
  if (!DoorSession.LocalVideoOff) ShowCursor();
}

void DrawNormalLine() {
  const int row = DoorSession.ScreenRows;
  ConsoleGotoXY(1, row);
  ConsoleClearToEol();
  ConsoleWrite(UserDisplayName());
  ConsoleGotoXY(kTitleEnd - static_cast<int>(DoorSession.DoorName.size()), row);
  runtime::Text255 title = kTitleBar;
  title += DoorSession.DoorName;
  LocalPipeText(title);
  ConsoleGotoXY(kHelpColumn, row);
  LocalPipeText(kHelpBox);
  LocalPipeText(DoorSession.LocalMode ? kLocalBox : kCallerBox);
}

// The seconds the clock shows at time now (60 down to 1), and in
// elapsed_hours and elapsed_minutes the time since the session started.
int ClockSeconds(const DosTime& now, std::int16_t& elapsed_hours, std::int16_t& elapsed_minutes) {
  std::int16_t elapsed_seconds = 0;
  ElapsedTime(now.hour, now.minute, now.second, DoorSession.StartHour, DoorSession.StartMinute,
              DoorSession.StartSecond, elapsed_hours, elapsed_minutes, elapsed_seconds);
  return 60 - elapsed_seconds;
}

void AddMinutes(int minutes) {
  DoorSession.TimeAdjustMinutes =
      static_cast<std::int16_t>(DoorSession.TimeAdjustMinutes + minutes);
}

}  // namespace

void RefreshStatusLine() {
  const SavedLocal saved = EnterStatusRow();
  LocalTextColor(DoorSession.StatusForeground);
  LocalTextBackground(DoorSession.StatusBackground);
  if (DoorSession.StatusRedraw) {
    DrawNormalLine();
    DoorSession.StatusRedraw = false;
    DoorSession.ShownSeconds = 999;
  }
  const DosTime now = GetDosTime();
  std::int16_t hours = 0;
  std::int16_t elapsed_minutes = 0;
  // The seconds run from 60 down to 1, never 00.
  const int seconds = ClockSeconds(now, hours, elapsed_minutes);
  // Nothing on the line changes before the next second: a key wait sleeps
  // until then (the hundredths are cut, so this is never early).
  pc::WakeKeyWaitIn(static_cast<std::uint32_t>((100 - now.hundredths) * 10));
  int minutes = DoorSession.TimeLimitMinutes - 1 + DoorSession.TimeAdjustMinutes;
  // A session whose time is up ends here; its last words belong in the text
  // window, not on the status row (where a line end would scroll the whole
  // screen), so the window is put back first.
  if (DoorSession.TimeLimitOn && DoorSession.TimeOutMargin > TimeLeftMinutes()) {
    LeaveStatusRow(saved);
    CheckTimeOut();
  }
  minutes -= hours * 60 + elapsed_minutes;
  if (seconds != DoorSession.ShownSeconds) {
    ConsoleGotoXY(kClockColumn, DoorSession.ScreenRows);
    ConsoleClearToEol();
    runtime::Text255 clock = NumberText(static_cast<std::int16_t>(minutes));
    // Ten thousand minutes or more (sysops grant up to 32767) leave no room
    // for the seconds: the clock shows the minutes alone.
    if (clock.size() + 3 <= kClockWidth) {
      clock += ":";
      if (seconds < 10) clock += "0";
      clock += NumberText(seconds);
    }
    ConsoleWrite(clock);
    DoorSession.ShownSeconds = static_cast<std::int16_t>(seconds);
  }
  LeaveStatusRow(saved);
}

bool StatusRefreshDue() { return DoorSession.StatusRedraw || pc::KeyWaitWakeDue(); }

void ShowStatusHelp() {
  DoorSession.ShownSeconds = 999;
  const SavedLocal saved = EnterStatusRow();
  LocalTextBackground(DoorSession.StatusBackground);
  ConsoleGotoXY(1, DoorSession.ScreenRows);
  ConsoleClearToEol();
  LocalPipeText(kHelpLine);
  LocalPipeText(DoorSession.LocalMode ? kHelpLocal : kHelpCaller);
  LeaveStatusRow(saved);
  // The help line stays until the second F1, which draws it once more and
  // lets the next refresh put the normal line back.
  if (DoorSession.StatusHelpShown) {
    DoorSession.StatusRedraw = true;
    DoorSession.StatusHelpShown = false;
  } else {
    DoorSession.StatusHelpShown = true;
  }
}

namespace {

void ChatKey(std::uint8_t& key) {
  if (DoorSession.ChatActive) return;
  DoorSession.ChatActive = true;
  SysopChat();
  DoorSession.ChatActive = false;
  // Ctrl-C: a display file that was playing stops.
  key = 3;
}

void DropKey(std::uint8_t&) {
  DropCaller();
  runtime::Halt(0);
}

struct SysopKey {
  std::uint8_t scan;
  void (*action)(std::uint8_t& key);
};

constexpr SysopKey kSysopKeys[] = {
    {0x3B, [](std::uint8_t&) { ShowStatusHelp(); }},  // F1
    {0x2E, ChatKey},                                  // Alt-C
    {0x49, [](std::uint8_t&) { AddMinutes(5); }},     // PgUp
    {0x51, [](std::uint8_t&) { AddMinutes(-5); }},    // PgDn
    {0x14, DropKey},                                  // Alt-T
};

}  // namespace

void MapSysopKey(std::uint8_t& key) {
  const std::uint8_t scan = key;
  key = 0;
  for (const SysopKey& k : kSysopKeys) {
    if (k.scan == scan) {
      k.action(key);
      return;
    }
  }
}

void DropCaller() {
  SendLine();
  SendLine();
  SetColors(15, 0);
  SendText("The SysOp has Dropped You From The Game!, Buh Bye!");
  WriteLogLine("Sysop Terminated Users Time In The Door");
  GiveTimeSlice();
  ConsoleDelay(500);
  GiveTimeSlice();
}

void ShowLocalBlank() {
  ConsoleSetForeground(7);
  ConsoleGotoXY((80 - static_cast<int>(DoorSession.DoorName.size())) / 2, 10);
  ConsoleWrite(DoorSession.DoorName);
  ConsoleGotoXY(26, 12);
  ConsoleWrite("Local screen mode turned off.");
  ConsoleGotoXY(1, 1);
}
