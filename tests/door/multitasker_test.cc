// The multitasker probe on emulated PCs of several kinds, set up through the
// same machine profile as --machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/session.h"
#include "door/probes.h"
#include "pc/machine.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

void StartWithProfile(DoorHarness& h, const std::string& spec) {
  std::string error;
  ASSERT_TRUE(pc::ParseProfile(spec, h.profile, error)) << error;
  h.Start();
}

TEST(DetectMultitasker, EachKindFromItsProfile) {
  struct Case {
    const char* profile;
    int kind;
  };
  const std::vector<Case> cases = {
      {"", 5},  // DOS 6.22
      {"dos=5.00", 5},
      {"dos=7.10", 5},
      {"dos=4.01", 0},
      {"dos=3.30", 0},
      {"multitasker=desqview", 1},
      {"multitasker=desqview,dos=3.30", 1},
      {"multitasker=windows", 2},
      {"multitasker=windows,dos=3.30", 2},
      {"multitasker=os2", 3},
      {"dos=10.10", 3},
      {"dos=20.30", 3},
      {"multitasker=nt", 4},
      {"dos=5.00,true-dos=5.50", 4},
      {"dos=5.00,true-dos=4.00", 0},  // a true version below 5 is plain old DOS
      {"dos=30.00", 0},               // no true-version call above 9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    DoorHarness h;
    StartWithProfile(h, c.profile);
    // The program start ran the probe already; running it again gives the
    // same answer from a cleared state.
    EXPECT_EQ(DoorSession.MultitaskerKind, c.kind);
    DoorSession.MultitaskerKind = 99;
    DetectMultitasker();
    EXPECT_EQ(DoorSession.MultitaskerKind, c.kind);
  }
}

// Records the multiplex and DOS calls the probe makes, then lets the
// machine's own services answer them; the multiplex check can also be made
// to answer as Windows does.
std::vector<std::uint16_t> Calls;
bool WindowsAnswers = false;

void RecordingDos(pc::Registers& r) {
  Calls.push_back(r.ax);
  pc::M().DefaultVector(0x21)(r);
}

void RecordingMux(pc::Registers& r) {
  Calls.push_back(r.ax);
  pc::M().DefaultVector(0x2F)(r);
  if (WindowsAnswers && r.ax == 0x1600) r.set_al(4);
}

struct ProbeOrder {
  const char* profile;
  bool windows_answers;
  int kind;
  std::vector<std::uint16_t> calls;
};

TEST(DetectMultitasker, AsksOnlyWhatTheEarlierAnswersLeaveOpen) {
  const std::vector<ProbeOrder> cases = {
      // DESQview running under Windows: Windows is never asked.
      {"multitasker=desqview", true, 1, {0x3000, 0x2B01}},
      {"multitasker=os2", true, 3, {0x3000}},
      {"", true, 2, {0x3000, 0x2B01, 0x1600}},
      {"", false, 5, {0x3000, 0x2B01, 0x1600, 0x3306}},
      // Below DOS 5 the true-version call is not made.
      {"dos=4.01", false, 0, {0x3000, 0x2B01, 0x1600}},
      {"multitasker=nt", false, 4, {0x3000, 0x2B01, 0x1600, 0x3306}},
  };
  for (const ProbeOrder& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + (c.windows_answers ? " +windows" : ""));
    DoorHarness h;
    StartWithProfile(h, c.profile);
    pc::VectorHook dos(0x21, RecordingDos);
    pc::VectorHook mux(0x2F, RecordingMux);
    Calls.clear();
    WindowsAnswers = c.windows_answers;
    DetectMultitasker();
    EXPECT_EQ(DoorSession.MultitaskerKind, c.kind);
    EXPECT_EQ(Calls, c.calls);
  }
  WindowsAnswers = false;
}

TEST(DetectMultitasker, WindowsCheckAnswersThatMeanNoWindows) {
  // 00h and 80h: no enhanced-mode Windows; 01h and FFh: Windows/386 2.x.
  for (const int al : {0x00, 0x01, 0x80, 0xFF, 0x03, 0x04}) {
    SCOPED_TRACE(al);
    DoorHarness h;
    h.Start();
    static std::uint8_t answer;
    answer = static_cast<std::uint8_t>(al);
    pc::VectorHook mux(0x2F, [](pc::Registers& r) {
      if (r.ax == 0x1600) r.set_al(answer);
    });
    DetectMultitasker();
    const bool windows = al == 0x03 || al == 0x04;
    EXPECT_EQ(DoorSession.MultitaskerKind, windows ? 2 : 5);
  }
}

}  // namespace
