// The key stream, the time limit and carrier loss.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/session.h"
#include "door/input.h"
#include "door/output.h"
#include "door_io_support.h"
#include "localscreen/console.h"
#include "pc/machine.h"

namespace door_io_test {
namespace {

std::string Keys(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += GetKey();
  return keys;
}

// --- The key stream ------------------------------------------------------------

TEST_F(DoorIoTest, KeysComeFromTypeAheadPendingKeyThenTheDevices) {
  DoorSession.TypeAheadBuffer =
      "a\x01"
      "b";
  DoorSession.PendingKey = 'p';
  h.world.TypeText("k");
  EXPECT_EQ(Keys(4), "abpk");
  EXPECT_TRUE(DoorSession.TypeAheadBuffer.empty());
  EXPECT_EQ(DoorSession.PendingKey, 0);
}

TEST_F(DoorIoTest, CtrlNPlaysTheKeyMacro) {
  DoorSession.KeyMacro = "hi\x01!";
  h.world.TypeText("\x0Ez\x0E");
  EXPECT_EQ(Keys(7), "hi!zhi!");
}

TEST_F(DoorIoTest, CtrlNWithoutAMacroIsSwallowed) {
  h.world.TypeText("\x0E\x0Eq");
  EXPECT_EQ(Keys(1), "q");
}

TEST_F(DoorIoTest, ExtendedKeysAreNotKeys) {
  h.world.PressExtended(0x3C);  // F2: no sysop key
  h.world.PressExtended(0x48);  // cursor up
  h.world.PressKey('a');
  EXPECT_EQ(Keys(1), "a");
  EXPECT_FALSE(ConsoleKeyPressed());
}

TEST_F(DoorIoTest, CtrlBreakIsCtrlC) {
  h.world.PressKey(0, 0);
  EXPECT_EQ(Keys(1), "\x03");
}

TEST_F(DoorIoTest, EveryKeyReadStartsThePagerCountAgain) {
  DoorSession.LinesSincePause = 17;
  h.world.TypeText("a");
  GetKey();
  EXPECT_EQ(DoorSession.LinesSincePause, 1);
}

TEST_F(DoorIoTest, CallerKeysAndPushbackAreMarkedRemote) {
  GoRemote();
  DoorSession.RemotePushback = "r";
  h.world.CallerSends("c");
  h.world.PressKey('l', 0, 1 * kSecond);
  EXPECT_EQ(GetKey(), 'r');
  EXPECT_TRUE(DoorSession.LastKeyRemote);
  EXPECT_EQ(GetKey(), 'c');
  EXPECT_TRUE(DoorSession.LastKeyRemote);
  EXPECT_EQ(GetKey(), 'l');
  EXPECT_FALSE(DoorSession.LastKeyRemote);
}

TEST_F(DoorIoTest, KeysOfBothSidesAtOnceAreAllKept) {
  GoRemote();
  h.world.CallerSends("c", 1 * kSecond);
  h.world.PressKey('l', 0, 1 * kSecond);
  EXPECT_EQ(GetKey(), 'l');
  EXPECT_FALSE(DoorSession.LastKeyRemote);
  EXPECT_EQ(GetKey(), 'c');
  EXPECT_TRUE(DoorSession.LastKeyRemote);
}

TEST_F(DoorIoTest, LocalSessionNeverReadsTheLine) {
  DoorSession.RemotePushback = "r";
  h.world.PressKey('l', 0, 1 * kSecond);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(GetKey(), 'l');
}

TEST_F(DoorIoTest, KeyAvailableLooksAtLineKeyboardAndTypeAhead) {
  GoRemote();
  EXPECT_FALSE(KeyAvailable());
  DoorSession.PendingKey = 'p';  // not looked at
  EXPECT_FALSE(KeyAvailable());
  DoorSession.PendingKey = 0;
  DoorSession.TypeAheadBuffer = "t";
  EXPECT_TRUE(KeyAvailable());
  DoorSession.TypeAheadBuffer.clear();
  h.world.CallerSends("c");
  pc::M().Delay(1);  // the byte arrives in the UART
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(GetKey(), 'c');
  h.world.PressKey('l');
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(GetKey(), 'l');
  EXPECT_FALSE(KeyAvailable());
  // A caller's byte held back for the next read is a key waiting.
  DoorSession.RemotePushback = "r";
  EXPECT_TRUE(KeyAvailable());
}

TEST_F(DoorIoTest, WaitingForAKeyPassesTheTimeInTheWorld) {
  h.world.PressKey('a', 0, 90 * kSecond);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_GE(h.world.NowUs(), 90 * kSecond);
  // The loop slept in the World, waking about once a second (for the
  // status clock) and no more than twice.
  EXPECT_GE(h.world.Waits(), 45);
  EXPECT_LE(h.world.Waits(), 2 * 90);
}

// --- Time ----------------------------------------------------------------------

TEST(ElapsedTime, CountsFromTheStartAcrossMidnight) {
  struct Case {
    int now_h, now_m, now_s, start_h, start_m, start_s;
    int hours, minutes, seconds;
  };
  const Case cases[] = {
      {10, 0, 0, 10, 0, 0, 0, 0, 0},   {10, 1, 10, 10, 0, 30, 0, 0, 40},
      {11, 1, 30, 10, 0, 0, 1, 1, 30}, {0, 5, 0, 23, 50, 0, 0, 15, 0},
      {1, 0, 59, 23, 59, 59, 1, 1, 0}, {12, 0, 0, 11, 59, 59, 0, 0, 1},
  };
  for (const Case& c : cases) {
    std::int16_t hours = -1, minutes = -1, seconds = -1;
    ElapsedTime(c.now_h, c.now_m, c.now_s, c.start_h, c.start_m, c.start_s, hours, minutes,
                seconds);
    EXPECT_EQ(hours, c.hours) << c.now_h << ":" << c.now_m << ":" << c.now_s;
    EXPECT_EQ(minutes, c.minutes) << c.now_h << ":" << c.now_m << ":" << c.now_s;
    EXPECT_EQ(seconds, c.seconds) << c.now_h << ":" << c.now_m << ":" << c.now_s;
  }
}

TEST_F(DoorIoTest, TimeLeftCountsWholeMinutesAndTheSysopsAdjustment) {
  DoorSession.TimeLimitMinutes = 30;
  DoorSession.StartHour = 9;
  DoorSession.StartMinute = 40;
  DoorSession.StartSecond = 30;  // 19 minutes 30 seconds ago
  EXPECT_EQ(TimeLeftMinutes(), 11);
  DoorSession.TimeAdjustMinutes = -5;
  EXPECT_EQ(TimeLeftMinutes(), 6);
}

TEST(TimeLeft, SessionAcrossMidnight) {
  testing_support::DoorHarness h;
  pc::DateTime t = {};
  t.year = 2026;
  t.month = 3;
  t.day = 6;
  t.weekday = 5;
  t.hour = 0;
  t.minute = 5;
  h.world.SetStartTime(t);
  h.Start();
  DoorSession.TimeLimitMinutes = 30;
  DoorSession.StartHour = 23;
  DoorSession.StartMinute = 50;
  DoorSession.StartSecond = 0;
  EXPECT_EQ(TimeLeftMinutes(), 15);
}

class TimeOut : public DoorIoTest {
 protected:
  void SetUp() override {
    DoorIoTest::SetUp();
    // The session started 50 seconds ago, at 9:59:10.
    DoorSession.StartHour = 9;
    DoorSession.StartMinute = 59;
    DoorSession.StartSecond = 10;
  }
  // Waits for a key in a one-minute session; answers the halt's code.
  int WaitOut() {
    DoorSession.TimeLimitMinutes = 1;
    return HaltCode([] { GetKey(); });
  }
};

TEST_F(TimeOut, EndsTheSessionWhenTheLastMinuteIsUsed) {
  GoRemote();
  EXPECT_EQ(WaitOut(), 0);
  EXPECT_TRUE(DoorSession.TimeExpired);
  // The minute left keeps the session going; it ends at the first refresh
  // after it is used, a fraction of a second later.
  EXPECT_GE(h.world.NowUs(), 10 * kSecond);
  EXPECT_LT(h.world.NowUs(), 11 * kSecond);
  EXPECT_EQ(Sent(), "\r\n");
}

TEST_F(TimeOut, CanSaySoFirst) {
  GoRemote();
  DoorSession.ShowTimeOutMessage = true;
  ConsoleGotoXY(1, 5);
  EXPECT_EQ(WaitOut(), 0);
  EXPECT_EQ(Sent(), "Sorry Time Has Run Out! Buh By!\r\n\r\n");
  // In the text window where the cursor was, not on the status row, which
  // keeps the clock of the last refresh.
  EXPECT_EQ(Cells(5, 1, 32), "Sorry Time Has Run Out! Buh By! ");
  EXPECT_EQ(Cells(25, 1, 8), std::string(8, ' '));
  EXPECT_EQ(Cells(25, 73, 77), "0:01 ");
}

TEST_F(TimeOut, IsNotEnforcedWithoutStatusUpdatesOrWithTheLimitOff) {
  for (const bool updates : {false, true}) {
    DoorSession.StatusUpdatesOn = updates;
    DoorSession.TimeLimitOn = !updates;
    DoorSession.TimeLimitMinutes = 0;  // used up from the start
    h.world.PressKey('a', 0, h.world.NowUs() + 8 * kSecond);
    EXPECT_EQ(HaltCode([] { EXPECT_EQ(GetKey(), 'a'); }), -1);
    EXPECT_FALSE(DoorSession.TimeExpired);
    // Some 40000 passes: the pass counter must not have run into the
    // negative numbers, where the time slices would stop for 32768 passes.
    EXPECT_GE(DoorSession.IdleCounter, 0);
    EXPECT_LE(DoorSession.IdleCounter, 1001);
  }
}

TEST_F(TimeOut, MarginEndsTheSessionEarlier) {
  DoorSession.TimeOutMargin = 3;
  DoorSession.TimeLimitMinutes = 3;
  EXPECT_EQ(HaltCode([] { GetKey(); }), 0);
  EXPECT_GE(h.world.NowUs(), 10 * kSecond);
  EXPECT_LT(h.world.NowUs(), 11 * kSecond);
}

TEST_F(TimeOut, SysopTakingTimeAwayEndsTheSessionAtTheNextRefresh) {
  DoorSession.TimeLimitMinutes = 5;
  h.world.PressExtended(0x51, 10 * kSecond);  // PgDn: five minutes less
  EXPECT_EQ(HaltCode([] { GetKey(); }), 0);
  EXPECT_TRUE(DoorSession.TimeExpired);
  EXPECT_EQ(DoorSession.TimeAdjustMinutes, -5);
  EXPECT_LT(h.world.NowUs(), 11 * kSecond);
}

// --- Carrier -------------------------------------------------------------------

TEST_F(DoorIoTest, CarrierLossWhileWaitingEndsTheSessionAndLogsIt) {
  h.world.HangUpAt(5 * kSecond);
  // As a whole program, so that the halt runs the program's exit chain.
  const int code = h.Run([this] {
    Prepare();
    GoRemote();
    ConsoleGotoXY(1, 3);
    GetKey();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(DoorSession.CarrierLost);
  EXPECT_GE(h.world.NowUs(), 5 * kSecond);
  EXPECT_LT(h.world.NowUs(), 6 * kSecond);
  EXPECT_EQ(Cells(4, 1, 35), "Carrier Dropped, returning to BBS. ");
  const std::string log = h.ReadFile("DoOR.LOG");
  EXPECT_NE(log.find("10:00:05 User John Smith Dropped Carrier\r\n"), std::string::npos) << log;
}

TEST_F(DoorIoTest, CarrierLossEndsEvenWhenTheLogCannotBeWritten) {
  // The log's own complaint goes to the caller too, finds no carrier, and
  // must not start the carrier loss over (five seconds of retries each time).
  std::filesystem::create_directory(h.dir() / "DoOR.LOG");
  h.world.HangUpAt(1 * kSecond);
  const int code = h.Run([this] {
    Prepare();
    GoRemote();
    GetKey();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(DoorSession.CarrierLost);
  EXPECT_LT(h.world.NowUs(), 20 * kSecond);
}

TEST_F(DoorIoTest, TextToALostCallerEndsTheSessionBeforeAnyByte) {
  GoRemote();
  SendText("up");
  h.world.SetCarrier(false);
  EXPECT_EQ(HaltCode([] { SendText("gone"); }), 0);
  EXPECT_TRUE(DoorSession.CarrierLost);
  EXPECT_EQ(h.world.Sent(), "up");
}

TEST_F(DoorIoTest, SingleCharactersDoNotLookAtCarrier) {
  GoRemote();
  h.world.SetCarrier(false);
  EXPECT_EQ(HaltCode([] { SendChar('x'); }), -1);
  EXPECT_FALSE(DoorSession.CarrierLost);
}

}  // namespace
}  // namespace door_io_test
