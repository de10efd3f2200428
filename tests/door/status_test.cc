// The status line on the sysop's bottom row and the sysop's hot keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/session.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "door_io_support.h"
#include "localscreen/console.h"
#include "pc/machine.h"

namespace door_io_test {
namespace {

// The tests set fields of DoorSession, call RefreshStatusLine or ShowStatusHelp, or let GetKey
// take sysop keys, and then read characters and colours back from row 25 of the emulated screen. A
// refresh with StatusRedraw set draws the whole row; later ones touch the clock alone. The time
// left follows from the limit, the adjustment and the start time, so a test picks a clock text by
// moving the start. After GoRemote the bytes sent to the caller are checked as well.
const std::string kHelpText =
    " F1 Toggle \xB3 Alt C Chat \xB3 PgUp/PgDn \xF1"
    "5 Min\xB3 Alt T Twit \xB3";

class StatusLine : public DoorIoTest {
 protected:
  void SetUp() override {
    DoorIoTest::SetUp();
    DoorSession.DoorName = "Quilbo!";
    DoorSession.StatusRedraw = true;
    DoorSession.TimeLimitMinutes = 30;
  }
  // Starts the session the given number of seconds before now (10:00:00).
  void Elapsed(int seconds) {
    // For 61 seconds this gives 35939, which splits into 9:58:59.
    const int start = 10 * 3600 - seconds;
    DoorSession.StartHour = static_cast<std::uint16_t>(start / 3600);
    DoorSession.StartMinute = static_cast<std::uint16_t>(start / 60 % 60);
    DoorSession.StartSecond = static_cast<std::uint16_t>(start % 60);
  }
  // Eight cells, up to the last column, so the blanks after a short clock are compared too.
  std::string Clock() { return Cells(25, 73, 80); }
  // Packs one attribute byte per cell into a string, so a run of colours compares against one
  // literal.
  std::string Attrs(int first, int last) {
    std::string a;
    for (int c = first; c <= last; ++c) a += static_cast<char>(h.VideoAttr(c, 25));
    return a;
  }
};

TEST_F(StatusLine, ShowsCallerTitleModeAndTimeLeft) {
  RefreshStatusLine();
  EXPECT_EQ(Cells(25, 1, 11), "John Smith ");
  // A title of seven characters: its bar at column 48, the title at 50..56.
  EXPECT_EQ(Cells(25, 47, 72),
            " \xB3 Quilbo! \xB3"
            "F1 Help\xB3LOCAL\xB3");
  // Thirty full minutes show as 29 minutes and 60 seconds, not as 30:00.
  EXPECT_EQ(Clock(), "29:60   ");
  EXPECT_EQ(Attrs(1, 1), "\x17");
  EXPECT_EQ(Attrs(48, 58), "\x19\x18\x18\x18\x18\x18\x18\x18\x18\x17\x19");
  EXPECT_EQ(Attrs(59, 72), std::string(3, '\x1F') + std::string(4, '\x17') + "\x19" +
                               std::string(5, '\x1C') + "\x19");
  // Right after the full drawing the clock has the colour of the last code.
  EXPECT_EQ(Attrs(73, 73), "\x19");
  // The full drawing uses up the request; without this each refresh would draw the row again.
  EXPECT_FALSE(DoorSession.StatusRedraw);
}

TEST_F(StatusLine, CallerSessionSaysSoAndItsCodesColourTheCallersLine) {
  GoRemote();
  RefreshStatusLine();
  EXPECT_EQ(Cells(25, 67, 72), "CALL!\xB3");
  // The caller gets the colour codes but none of the status text. The last code, blue while bold
  // is still on, leaves colour 1 + 8 = 9.
  EXPECT_EQ(Sent(), "\x1b[1;34m\x1b[30m\x1b[34m\x1b[37m\x1b[0m\x1b[1;34m\x1b[31m\x1b[34m");
  EXPECT_EQ(DoorSession.RemoteForeground, 9);
}

// With 9 already the caller's colour, the bar's bright blue code is left out, so the bar at column
// 48 keeps the plain 0x17 and the change shows only from column 49 on.
TEST_F(StatusLine, FirstCodeInTheCallersColourIsSkipped) {
  DoorSession.RemoteForeground = 9;
  RefreshStatusLine();
  EXPECT_EQ(Attrs(48, 50), "\x17\x18\x18");
}

TEST_F(StatusLine, PutsBackTheCursorColoursAndWindow) {
  ConsoleGotoXY(5, 7);
  LocalTextColor(14);
  LocalTextBackground(0);
  RefreshStatusLine();
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 7);
  // Row 25 stays outside the window, so ordinary output scrolls above the status line.
  EXPECT_EQ(ConsoleWindowBottom(), 24);
  EXPECT_EQ(ConsoleTextAttr(), 0x0E);
  // Bit 0x20 of the cursor's start line hides the cursor; clear means it is visible.
  EXPECT_EQ(h.machine().Cursor().start_line & 0x20, 0);
}

TEST_F(StatusLine, BlankedScreenStillGetsItButTheCursorStaysHidden) {
  DoorSession.LocalVideoOff = true;
  RefreshStatusLine();
  EXPECT_EQ(Cells(25, 1, 10), "John Smith");
  EXPECT_NE(h.machine().Cursor().start_line & 0x20, 0);
  // Codes do not change the colour of a blanked screen.
  EXPECT_EQ(Attrs(48, 48), "\x17");
}

// The blanks behind each text matter: when 28:59 gives way to 0:50, they wipe the digit left over
// from the longer text.
TEST_F(StatusLine, ClockCountsDownFromSixtySeconds) {
  struct Case {
    int elapsed;
    const char* clock;
  };
  const Case cases[] = {
      {0, "29:60   "},
      {1, "29:59   "},
      {59, "29:01   "},
      {61, "28:59   "},
      {29 * 60 + 10, "0:50    "},
      {29 * 60 + 55, "0:05    "},
  };
  for (const Case& c : cases) {
    Elapsed(c.elapsed);
    RefreshStatusLine();
    EXPECT_EQ(Clock(), c.clock) << c.elapsed;
  }
  // Later refreshes write the clock in the status colours.
  EXPECT_EQ(Attrs(73, 73), "\x17");
}

// The clock never writes the bottom row's last cell, which would scroll the
// whole local screen: ten thousand minutes or more show without seconds.
// A key wait with nothing typed sleeps until the clock's next second: every
// second shows on the sysop's screen as it comes, and the wait wakes for
// little else (at most twice a second).
TEST_F(StatusLine, AnIdleKeyWaitShowsEverySecondAndWakesOnlyForThem) {
  Elapsed(0);
  RefreshStatusLine();
  auto expected = [](std::int64_t elapsed) {
    std::string clock = std::to_string(29 - elapsed / 60) + ":";
    const std::int64_t seconds = 60 - elapsed % 60;
    if (seconds < 10) clock += "0";
    clock += std::to_string(seconds);
    return clock + std::string(8 - clock.size(), ' ');
  };
  std::vector<std::int64_t> first_shown(91, -1);  // when each second was first shown
  h.world.on_show = [&] {
    const std::int64_t now = h.world.NowUs();
    const std::int64_t second = now / kSecond;
    ASSERT_EQ(Clock(), expected(second)) << "shown at " << now << " us";
    if (second <= 90 && first_shown[second] < 0) first_shown[second] = now;
  };
  h.world.PressKey('a', 0, 90 * kSecond + kSecond / 2);
  EXPECT_EQ(GetKey(), 'a');
  h.world.on_show = nullptr;
  for (int second = 1; second <= 90; ++second) {
    ASSERT_GE(first_shown[second], 0) << "second " << second << " never shown";
    EXPECT_LT(first_shown[second] - second * kSecond, kSecond / 20)
        << "second " << second << " shown late";
  }
  EXPECT_LE(h.world.Waits(), 2 * 91);
}

// The clock never writes the bottom row's last cell, which would scroll the
// whole local screen: ten thousand minutes or more show without seconds.
TEST_F(StatusLine, AWideClockNeverScrollsTheScreen) {
  struct Case {
    int limit_minutes;
    int adjust_minutes;
    const char* clock;
  };
  // A text with seconds may take seven cells at most: 9999:60 fits, 10000:60 would reach column
  // 80. The same holds below zero, where 60 - 1000 = -940 shows as -941:60. In the last row 32767
  // + 5 wraps in 16 bits to -32764, and the clock shows one minute less.
  const Case cases[] = {
      {10000, 0, "9999:60 "},  {10001, 0, "10000   "},  {32767, 0, "32766   "},
      {60, -1100, "-1041   "}, {60, -1000, "-941:60 "}, {32767, 5, "-32765  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    // Sets StatusRedraw again, so every case begins with a full drawing instead of a clock update
    // over the previous case's row.
    SetUp();
    DoorSession.TimeLimitOn = false;  // the clock alone, with any time left
    DoorSession.TimeLimitMinutes = static_cast<std::int16_t>(c.limit_minutes);
    DoorSession.TimeAdjustMinutes = static_cast<std::int16_t>(c.adjust_minutes);
    // Markers at both ends of the window: a scroll by one row would lose the first and move the
    // second to row 23.
    ConsoleGotoXY(1, 1);
    ConsoleWrite("top row");
    ConsoleGotoXY(1, 24);
    ConsoleWrite("row 24");
    // Three refreshes a second apart, the last at the session's start.
    for (int elapsed = 2; elapsed >= 0; --elapsed) {
      // The start second differs each time, so the clock is really rewritten: once with the full
      // drawing, then twice alone.
      Elapsed(elapsed);
      RefreshStatusLine();
    }
    EXPECT_EQ(Cells(1, 1, 7), "top row") << "the screen did not scroll";
    EXPECT_EQ(Cells(24, 1, 6), "row 24");
    EXPECT_EQ(Cells(25, 1, 10), "John Smith");
    EXPECT_EQ(Cells(25, 80, 80), " ");
    EXPECT_EQ(Clock(), c.clock);
  }
}

// The five added minutes leave the seconds at 60, so the old text stays. One second later the
// seconds differ and the clock catches up, from 35 minutes to 34:59.
TEST_F(StatusLine, ClockIsRewrittenOnlyWhenItsSecondsChange) {
  RefreshStatusLine();
  DoorSession.TimeAdjustMinutes = 5;
  RefreshStatusLine();
  EXPECT_EQ(Clock(), "29:60   ");
  pc::M().Delay(1000);
  RefreshStatusLine();
  EXPECT_EQ(Clock(), "34:59   ");
}

TEST_F(StatusLine, F1ShowsTheHelpLineUntilItIsPressedAgain) {
  RefreshStatusLine();
  ShowStatusHelp();
  EXPECT_EQ(Cells(25, 1, 64), kHelpText + " LOCAL \xB3");
  EXPECT_EQ(Attrs(1, 4), "\x1F\x1F\x1F\x1F");
  RefreshStatusLine();  // the help stays; the clock comes back
  EXPECT_EQ(Cells(25, 1, 64), kHelpText + " LOCAL \xB3");
  EXPECT_EQ(Clock(), "29:60   ");
  // The second press does not restore the normal line itself; the refresh after it does.
  ShowStatusHelp();  // drawn once more
  EXPECT_EQ(Cells(25, 1, 64), kHelpText + " LOCAL \xB3");
  RefreshStatusLine();
  EXPECT_EQ(Cells(25, 1, 11), "John Smith ");
  // The literal is split after the bar because F is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(Cells(25, 58, 72),
            "\xB3"
            "F1 Help\xB3LOCAL\xB3");
}

TEST_F(StatusLine, CallerHelpLine) {
  GoRemote();
  ShowStatusHelp();
  // CALLER takes the blank in front of LOCAL, so the bar stays at column 64 in both modes.
  EXPECT_EQ(Cells(25, 1, 65), kHelpText + "CALLER \xB3 ");
}

TEST_F(StatusLine, SysopKeysWhileWaiting) {
  RefreshStatusLine();
  h.world.PressExtended(0x3B);  // F1
  h.world.PressExtended(0x49);  // PgUp
  h.world.PressExtended(0x49);
  h.world.PressExtended(0x51);  // PgDn
  h.world.PressExtended(0x3D);  // F3: nothing
  h.world.PressKey('a', 0, 2 * kSecond);
  // GetKey handles the sysop keys itself and keeps waiting; only the ordinary key, two seconds in,
  // is returned.
  EXPECT_EQ(GetKey(), 'a');
  // Two PgUp and one PgDn: 5 + 5 - 5.
  EXPECT_EQ(DoorSession.TimeAdjustMinutes, 5);
  EXPECT_TRUE(DoorSession.StatusHelpShown);
  EXPECT_EQ(Cells(25, 1, 64), kHelpText + " LOCAL \xB3");
  EXPECT_EQ(Clock().substr(0, 3), "34:");
}

TEST_F(StatusLine, MapSysopKeyLeavesNoKey) {
  // Codes with and without an action are both cleared, so neither reaches the game as input. Alt
  // T, 0x14, is not in the list because it ends the session.
  for (const int scan : {0x3B, 0x49, 0x51, 0x3C, 0x01, 0xFF}) {
    auto key = static_cast<std::uint8_t>(scan);
    MapSysopKey(key);
    EXPECT_EQ(key, 0) << scan;
  }
}

TEST_F(StatusLine, AltTDropsTheCaller) {
  // GetKey does not come back after Alt T: the door ends inside it, and Run hands over the exit
  // code.
  const int code = h.Run([this] {
    Prepare();
    GoRemote();
    h.world.PressExtended(0x14, 1 * kSecond);
    GetKey();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Sent(), "\r\n\r\n\x1b[1;37mThe SysOp has Dropped You From The Game!, Buh Bye!");
  // The key comes at one second, so at least half a second passes between it and the door's end.
  EXPECT_GE(h.world.NowUs(), 1500 * 1000);
  const std::string log = h.ReadFile("DoOR.LOG");
  EXPECT_NE(log.find("10:00:01 Sysop Terminated Users Time In The Door\r\n"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace door_io_test
