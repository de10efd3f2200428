// Input: the caller's bytes and the sysop's keys merged into one stream, the
// waiting loop that watches carrier, gives time slices away and keeps the
// status line current, the caller's time left, and the ends of a session on
// time-out and on carrier loss.
#include "door/input.h"

#include "base/session.h"
#include "comm/front.h"
#include "door/log.h"
#include "door/output.h"
#include "door/probes.h"
#include "door/status.h"
#include "door/text_helpers.h"
#include "localscreen/console.h"
#include "localscreen/probes.h"
#include "pc/machine.h"
#include "runtime/halt.h"

namespace {

constexpr char kReadAgain = '\x01';  // GetKey reads again
constexpr char kMacroKey = '\x0E';   // Ctrl-N: the key macro

// Set while HandleCarrierLoss runs: the log line it writes may report a
// failure to both screens, and that text must not find the lost carrier and
// start over.
bool CarrierLossRunning = false;

char TakeFirst(runtime::Text255& text) {
  const char c = text[0];
  const runtime::Text255 rest = text.view().substr(1);
  text = rest;
  return c;
}

}  // namespace

void InputStart() { CarrierLossRunning = false; }

char GetKey() {
  DoorSession.LinesSincePause = 1;
  for (;;) {
    while (!DoorSession.TypeAheadBuffer.empty()) {
      const char key = TakeFirst(DoorSession.TypeAheadBuffer);
      if (key != kReadAgain) return key;
    }
    char key = 0;
    while (key == 0) {
      if (DoorSession.PendingKey != 0) {
        key = DoorSession.PendingKey;
        DoorSession.PendingKey = 0;
      } else {
        key = WaitKey();
        if (key == kMacroKey) {
          key = kReadAgain;
          DoorSession.TypeAheadBuffer = DoorSession.KeyMacro;
        }
      }
    }
    if (key != kReadAgain) return key;
  }
}

char WaitKey() {
  const pc::KeyWait waiting;
  DoorSession.IdleCounter = 0;
  DoorSession.LastKeyRemote = false;
  char key = 0;
  do {
    char k = 0;
    bool from_line = false;
    if (!DoorSession.LocalMode) {
      if (!CommCarrier()) HandleCarrierLoss();
      if (RemoteGetChar(k)) {
        DoorSession.LastKeyRemote = true;
        from_line = true;
      }
    }
    if (ConsoleKeyPressed()) {
      // The sysop's key comes first; the caller's byte of the same pass
      // waits for the next one instead of being lost.
      if (from_line) {
        runtime::Text255 pushback(std::string_view(&k, 1));
        pushback += DoorSession.RemotePushback;
        DoorSession.RemotePushback = pushback;
        DoorSession.LastKeyRemote = false;
      }
      k = ReadLocalKey();
    }
    if (k != 0) {
      key = k;
    } else if (DoorSession.IdleCounter % 100 == 99) {
      GiveTimeSlice();
    }
    DoorSession.IdleCounter = static_cast<std::int16_t>(DoorSession.IdleCounter + 1);
    // An idle wait sleeps until the status clock's next second: the clock
    // is drawn at the first pass after that too, not only a thousand passes
    // on, which may be many seconds later.
    if (DoorSession.StatusUpdatesOn && (DoorSession.IdleCounter == 1 || StatusRefreshDue())) {
      RefreshStatusLine();
    }
    // The counter restarts after 1001 passes, so it never runs into the
    // negative numbers where the time slice would stop coming.
    if (DoorSession.IdleCounter > 1000) DoorSession.IdleCounter = 0;
  } while (key == 0);
  return key;
}

char ReadLocalKey() {
  char key = ConsoleReadKey();
  if (key == 0 && ConsoleKeyPressed()) {
    auto scan = static_cast<std::uint8_t>(ConsoleReadKey());
    MapSysopKey(scan);
    key = static_cast<char>(scan);
  }
  return key;
}

bool RemoteGetChar(char& ch) {
  if (!DoorSession.RemotePushback.empty()) {
    ch = TakeFirst(DoorSession.RemotePushback);
    return true;
  }
  if (CommByteWaiting()) {
    std::uint8_t b = 0;
    CommReceiveByte(b);
    ch = static_cast<char>(b);
    return true;
  }
  return false;
}

bool KeyAvailable() {
  bool r = false;
  if (!DoorSession.LocalMode) r = !DoorSession.RemotePushback.empty() || CommByteWaiting();
  if (!r) r = ConsoleKeyPressed();
  if (!DoorSession.TypeAheadBuffer.empty()) r = true;
  return r;
}

void ElapsedTime(std::int32_t now_hour, std::int32_t now_minute, std::int32_t now_second,
                 std::int32_t start_hour, std::int32_t start_minute, std::int32_t start_second,
                 std::int16_t& hours, std::int16_t& minutes, std::int16_t& seconds) {
  // A now earlier in the day than the start is on the next day.
  if (now_hour < start_hour) now_hour += 24;
  std::int32_t d = (now_hour * 3600 + now_minute * 60 + now_second) -
                   (start_hour * 3600 + start_minute * 60 + start_second);
  hours = static_cast<std::int16_t>(d >= 3600 ? d / 3600 : 0);
  d -= (d / 3600) * 3600;
  minutes = static_cast<std::int16_t>(d >= 60 ? d / 60 : 0);
  d -= (d / 60) * 60;
  seconds = static_cast<std::int16_t>(d);
}

std::int16_t TimeLeftMinutes() {
  const DosTime now = GetDosTime();
  std::int16_t hours = 0;
  std::int16_t minutes = 0;
  std::int16_t seconds = 0;
  ElapsedTime(now.hour, now.minute, now.second, DoorSession.StartHour, DoorSession.StartMinute,
              DoorSession.StartSecond, hours, minutes, seconds);
  // Seconds are dropped: a minute is used only when it is complete.
  return static_cast<std::int16_t>(DoorSession.TimeLimitMinutes - (hours * 60 + minutes) +
                                   DoorSession.TimeAdjustMinutes);
}

void CheckTimeOut() {
  if (!DoorSession.TimeLimitOn || DoorSession.TimeOutMargin <= TimeLeftMinutes()) return;
  ShowCursor();
  if (DoorSession.ShowTimeOutMessage) SendLine("Sorry Time Has Run Out! Buh By!");
  SendLine();
  DoorSession.TimeExpired = true;
  runtime::Halt(0);
}

void HandleCarrierLoss() {
  if (!CarrierLossRunning) {
    CarrierLossRunning = true;
    ConsoleWriteLine();
    ConsoleWriteLine("Carrier Dropped, returning to BBS.");
    runtime::Text255 message = "User ";
    message += UserDisplayName();
    message += " Dropped Carrier";
    WriteLogLine(message);
  }
  DoorSession.CarrierLost = true;
  runtime::Halt(0);
}
