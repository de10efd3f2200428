// The units' start values: one program run may hold many sessions (the
// tests and the fuzzers run thousands), so each unit's start must undo what
// a session that ended half way left behind. Each row leaves one unit's
// state behind in a first session and checks that a second session, started
// the way the program starts, does not see it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/session.h"
#include "comm/front.h"
#include "comm/uart.h"
#include "door/input.h"
#include "door/probes.h"
#include "door/text_device.h"
#include "localscreen/ansi.h"
#include "localscreen/console.h"
#include "pc/machine.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

struct UnitCase {
  const char* unit;
  const char* second_profile;  // the machine of the second session
  std::function<void(DoorHarness&)> leave_behind;
  std::function<void(DoorHarness&)> check_fresh;
};

void StartWithProfile(DoorHarness& h, const char* spec) {
  std::string error;
  ASSERT_TRUE(pc::ParseProfile(spec, h.profile, error)) << error;
  h.Start();
}

const std::vector<UnitCase>& Cases() {
  static const std::vector<UnitCase> cases = {
      {"the local console", "",
       [](DoorHarness&) {
         ConsoleWindow(10, 5, 20, 8);
         ConsoleSetForeground(14);
       },
       [](DoorHarness& h) {
         ConsoleWrite("X");
         EXPECT_EQ(h.VideoChar(1, 1), 'X');
         EXPECT_EQ(h.VideoAttr(1, 1), 0x07);
       }},
      {"the local ANSI interpreter", "",
       [](DoorHarness&) { LocalAnsiText("\x1B[5;10H\x1B[s\x1B[1;33m\x1B["); },
       [](DoorHarness& h) {
         // No sequence is open and no position saved: "A" is text, and the
         // restore leaves the cursor where it is.
         LocalAnsiText("A\x1B[uB");
         EXPECT_EQ(h.VideoRow(1).substr(0, 3), "AB ");
         EXPECT_EQ(h.VideoChar(10, 5), ' ');
       }},
      {"the UART driver's port slots", "", [](DoorHarness&) { ASSERT_TRUE(UartOpen(1, 64, 64)); },
       [](DoorHarness&) {
         EXPECT_TRUE(UartOpen(1, 64, 64));
         UartClose(1);
       }},
      {"the port front's driver", "int14=none",
       [](DoorHarness&) {
         runtime::Text255 info;
         CommSelectFossil(info);
       },
       [](DoorHarness&) {
         // The first session's FOSSIL is not resident here: only the own
         // UART driver can open the port.
         CommOpen(1);
         EXPECT_TRUE(CommOpenOk);
         CommClose(1);
       }},
      {"the multitasker probe", "multitasker=windows", [](DoorHarness&) {},
       [](DoorHarness&) { EXPECT_EQ(DoorSession.MultitaskerKind, MultitaskerWindows); }},
      {"the carrier-loss guard", "", [](DoorHarness& h) { h.Run([] { HandleCarrierLoss(); }); },
       [](DoorHarness& h) {
         h.Run([] { HandleCarrierLoss(); });
         EXPECT_NE(h.ReadFile("DoOR.LOG").find("Dropped Carrier"), std::string::npos);
       }},
      {"the door text stream", "",
       [](DoorHarness&) {
         DoorTextOpenOutput();
         DoorTextWrite("left over");
       },
       [](DoorHarness& h) {
         EXPECT_FALSE(DoorTextIsOpen());
         DoorTextOpenOutput();
         DoorTextFlush();
         EXPECT_EQ(h.VideoRow(1).find("left over"), std::string::npos);
       }},
      {"the DESQview check", "", [](DoorHarness&) { EXPECT_NE(DetectDesqview(), 0); },
       [](DoorHarness&) { EXPECT_FALSE(DesqviewActive); }},
  };
  return cases;
}

TEST(StartUnits, ASecondSessionFindsNothingTheFirstLeftBehind) {
  for (const UnitCase& c : Cases()) {
    SCOPED_TRACE(c.unit);
    {
      DoorHarness first;
      StartWithProfile(first, "multitasker=desqview");
      c.leave_behind(first);
    }
    DoorHarness second;
    StartWithProfile(second, c.second_profile);
    c.check_fresh(second);
  }
}

}  // namespace
