// The video and cursor probes on emulated PCs of several kinds, set up
// through the same machine profile as --machine.
#include "localscreen/probes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

void StartWithProfile(DoorHarness& h, const std::string& spec) {
  std::string error;
  ASSERT_TRUE(pc::ParseProfile(spec, h.profile, error)) << error;
  h.Start();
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

}  // namespace
