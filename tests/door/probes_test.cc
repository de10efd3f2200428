// The idle call and the DESQview check on the emulated PC: a time slice
// given away is time that passes while the door waits; a DESQview call
// without DESQview gives nothing away.
#include <gtest/gtest.h>

#include "base/session.h"
#include "door/probes.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

TEST(ProbesTest, TimeSliceByMultitaskerKind) {
  struct Case {
    std::uint8_t kind;
    pc::Multitasker machine;
    bool detect_desqview;
    bool gives_time;
  };
  const Case cases[] = {
      {MultitaskerNone, pc::Multitasker::kNone, false, true},           // DOS idle
      {MultitaskerDos5, pc::Multitasker::kNone, false, true},           // DOS idle
      {MultitaskerWindows, pc::Multitasker::kWindows, false, true},     // release the time slice
      {MultitaskerOs2, pc::Multitasker::kOs2, false, true},             // release, then DOS idle
      {MultitaskerDesqview, pc::Multitasker::kDesqview, true, true},    // DESQview pause
      {MultitaskerDesqview, pc::Multitasker::kDesqview, false, false},  // not detected: nothing
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.profile.multitasker = c.machine;
    h.Start({"/L"});
    if (c.detect_desqview) {
      EXPECT_EQ(DetectDesqview(), 0x020A);
    }
    EXPECT_EQ(DesqviewActive, c.detect_desqview);
    DoorSession.MultitaskerKind = c.kind;
    const std::int64_t before = h.world.NowUs();
    for (int i = 0; i < 10; ++i) GiveTimeSlice();
    EXPECT_EQ(h.world.NowUs() > before, c.gives_time) << int(c.kind) << " " << c.detect_desqview;
  }
}

TEST(ProbesTest, NoDesqviewAnswersZero) {
  DoorHarness h;
  h.Start({"/L"});
  EXPECT_EQ(DetectDesqview(), 0);
  EXPECT_FALSE(DesqviewActive);
  DesqviewBeginCritical();
  DesqviewEndCritical();
  EXPECT_FALSE(DesqviewActive);
}

}  // namespace
