// The video, cursor, file and multitasker probes on emulated PCs of several
// kinds, set up through the same machine profile as --machine.
#include "localscreen/probes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/session.h"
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

struct VideoCase {
  const char* profile;
  int kind;
  int cell_height;
  int cursor_start, cursor_end;
};

TEST(VideoProbes, AdapterKindCellHeightAndCursorShape) {
  const std::vector<VideoCase> cases = {
      {"video=vga", 3, 16, 14, 15},
      {"video=ega", 3, 14, 12, 13},
      {"video=cga", 1, 8, 6, 7},
      {"video=mono", 0, 14, 12, 13},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.profile);
    DoorHarness h;
    StartWithProfile(h, c.profile);
    EXPECT_EQ(HasEgaOrVga(), c.kind >= 2);
    EXPECT_EQ(VideoAdapterKind(), c.kind);
    EXPECT_EQ(CursorCellHeight(), c.cell_height);
    HideCursor();
    EXPECT_EQ(h.machine().Cursor().start_line & 0x20, 0x20);
    ShowCursor();
    EXPECT_EQ(h.machine().Cursor().start_line, c.cursor_start);
    EXPECT_EQ(h.machine().Cursor().end_line, c.cursor_end);
  }
}

// An EGA or VGA driving a monochrome display says so in BH.
void EgaWithMonoDisplay(pc::Registers& r) {
  const bool info = r.ah() == 0x12 && r.bl() == 0x10;
  pc::M().DefaultVector(0x10)(r);
  if (info) r.set_bh(1);
}

TEST(VideoProbes, EgaWithAMonochromeDisplay) {
  DoorHarness h;
  StartWithProfile(h, "video=ega");
  pc::VectorHook video(0x10, EgaWithMonoDisplay);
  EXPECT_TRUE(HasEgaOrVga());
  EXPECT_EQ(VideoAdapterKind(), 2);
  EXPECT_EQ(CursorCellHeight(), 14);
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(FileExists, AnswersWithoutLeavingAFileOpen) {
  DoorHarness h;
  h.Start();
  h.WriteFile("TAGLINES.TAG", "one\r\n");
  h.WriteFile("Prompts/Empty.ans", "");
  std::filesystem::create_directory(h.dir() / "Adir");
  struct Case {
    const char* name;
    bool exists;
  };
  const int before = OpenDescriptors();
  for (const Case c : std::vector<Case>{{"TAGLINES.TAG", true},
                                        {"Prompts/Empty.ans", true},
                                        {"Prompts\\Empty.ans", true},
                                        {"NOSUCH.TAG", false},
                                        {"Adir", false},
                                        {"", false}}) {
    EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  // The file can be removed right after: nothing holds it.
  std::filesystem::remove(h.dir() / "TAGLINES.TAG");
  EXPECT_FALSE(FileExists("TAGLINES.TAG"));
}

}  // namespace
