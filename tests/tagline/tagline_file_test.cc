// The tagline file changes under the door between its two passes: another
// program rewrites, empties, removes or replaces it after the door counted
// its lines and before it reads the picked one. Whole sessions on the
// scripted World; the change is made from the file-name mapper at the
// moment the door opens the file for its second pass. The caller must see
// a tagline of the file as it then is (or, when it is gone, the missing-file
// message), and the session must end as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "base/session.h"
#include "config/control_file.h"
#include "runtime/files.h"
#include "tagline/tagline.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;
using testing_support::ScriptedWorld;

constexpr std::int64_t kSecond = ScriptedWorld::kSecond;
constexpr char kMissing[] = "Cant Find TAGLINES.TAG Halting.... Please Inform The Sysop!";

// What the caller saw typed on row 17, without the colour sequences: the
// centred tagline, 79 characters.
std::string TypedTagline(const std::string& sent) {
  const std::size_t from = sent.find("\x1B[17;1f");
  const std::size_t to = sent.find("\x1B[19;1f");
  if (from == std::string::npos || to == std::string::npos || to < from) return "<no tagline>";
  const std::string typed = sent.substr(from + 7, to - from - 7);
  return std::regex_replace(typed, std::regex("\x1B\\[[0-9;]*m"), "");
}

std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

struct Change {
  const char* name;
  std::string before;  // the file the first pass counts
  // What happens to it before the second pass, given its host path.
  std::function<void(const std::filesystem::path&)> change;
  bool gone;             // the second open fails
  std::string expected;  // the tagline shown (trimmed) when not gone
};

// A new file in the old one's place, as an editor that saves by renaming
// leaves it.
void Rewrite(const std::filesystem::path& p, const std::string& bytes) {
  const std::filesystem::path fresh = p.string() + ".new";
  {
    std::ofstream out(fresh, std::ios::binary);
    out << bytes;
  }
  std::filesystem::rename(fresh, p);
}

// A door directory for a DOOR.SYS caller whose tagline file holds taglines.
void WriteDoorFiles(DoorHarness& h, const std::string& taglines) {
  h.WriteControlFile(testing_support::TestControlRecord());
  h.WriteFile("DOOR.SYS", testing_support::DoorSysFile("DAVE DROPPER", "GR", "0"));
  h.WriteFile("TAGLINES.TAG", taglines);
  h.WriteFile("Prompts/Quilbo.ans", "Title\r\n");
  for (int n = 1; n <= 10; ++n)
    h.WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS", "Press a key");
  h.world.CallerAnswers("\x1B[!", "ANSI-TERMINAL!");
  h.world.CallerAnswers("Press a key", "q");
  h.world.SetTimeLimitUs(120 * kSecond);
}

class TaglineFileChangeTest : public ::testing::TestWithParam<Change> {};

TEST_P(TaglineFileChangeTest, TheSecondPassReadsTheFileAsItIsThen) {
  const Change& c = GetParam();
  DoorHarness h;
  WriteDoorFiles(h, c.before);

  int opens = 0;
  const std::filesystem::path tag_path = h.dir() / "TAGLINES.TAG";
  const int code = h.Run([&] {
    runtime::SetPathMapper([&](std::string_view dos_path) {
      std::string path(dos_path);
      if (path == "TAGLINES.TAG" && ++opens == 2) c.change(tag_path);
      return path;
    });
    RunTaglineDoor();
  });
  runtime::SetPathMapper(nullptr);

  EXPECT_EQ(code, 0);
  EXPECT_EQ(opens, 2) << "the door opens the tagline file once for each pass";
  const std::string& sent = h.world.Sent();
  const std::string log = h.ReadFile("DoOR.LOG");
  if (c.gone) {
    EXPECT_NE(sent.find(kMissing), std::string::npos);
    EXPECT_EQ(sent.find("\x1B[17;1f"), std::string::npos);
    EXPECT_NE(log.find("Error Cant Find TAGLINES.TAG\r\n"), std::string::npos);
    EXPECT_EQ(log.find(" Exited The Door At "), std::string::npos);
  } else {
    const std::string typed = TypedTagline(sent);
    EXPECT_EQ(typed.size(), 79u) << typed;
    EXPECT_EQ(Trimmed(typed), c.expected);
    EXPECT_EQ(sent.find(kMissing), std::string::npos);
    EXPECT_NE(log.find(" Dave Dropper Exited The Door At "), std::string::npos);
  }
}

// The first pass always counts one line, so the door picks line 1 whatever
// the random generator says.
INSTANTIATE_TEST_SUITE_P(
    Changes, TaglineFileChangeTest,
    ::testing::Values(
        Change{
            "RewrittenWithOtherLines", "Old and tired!\r\n",
            [](const std::filesystem::path& p) { Rewrite(p, "Fresh one!\r\nSecond\r\nThird\r\n"); },
            false, "Fresh one!"},
        Change{"ShrunkToEmpty", "Soon to be gone!\r\n",
               [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 0); }, false,
               ""},
        Change{"CutInsideTheLine", "Half a line is better than none!\r\n",
               [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 11); }, false,
               "Half a line"},
        Change{"EndOfFileMarkFirst", "Marked!\r\n",
               [](const std::filesystem::path& p) {
                 Rewrite(p,
                         "\x1A"
                         "After the mark\r\n");
               },
               false, ""},
        Change{"Vanished", "Here today!\r\n",
               [](const std::filesystem::path& p) { std::filesystem::remove(p); }, true, ""},
        Change{"ReplacedByADirectory", "Flat file!\r\n",
               [](const std::filesystem::path& p) {
                 std::filesystem::remove(p);
                 std::filesystem::create_directory(p);
               },
               true, ""}),
    [](const ::testing::TestParamInfo<Change>& p) { return std::string(p.param.name); });

TEST(TaglineFileSize, AFileOfMoreThan32767LinesIsPickedFromWhole) {
  // Line 1 differs from all the others: a count that wrapped past 32767
  // would always pick it.
  std::string taglines = "The first line\r\n";
  for (int n = 2; n <= 40'000; ++n) taglines += "A later line\r\n";
  DoorHarness h;
  WriteDoorFiles(h, taglines);
  EXPECT_EQ(h.Run([] { RunTaglineDoor(); }), 0);
  EXPECT_EQ(Trimmed(TypedTagline(h.world.Sent())), "A later line");
}

// A tagline file saved by a Linux editor ends its lines with a bare LF: each
// line is a tagline of its own, never the whole file typed as one.
TEST(TaglineFileLineEnds, BareLfLinesAreTaglinesOfTheirOwn) {
  const std::string lines[] = {"Saved on Linux!", "Second of three", "Third and last"};
  for (const std::string end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
    DoorHarness h;
    std::string file;
    for (const std::string& line : lines) {
      file += line;
      file += end;
    }
    WriteDoorFiles(h, file);
    EXPECT_EQ(h.Run([] { RunTaglineDoor(); }), 0);
    const std::string typed = TypedTagline(h.world.Sent());
    EXPECT_EQ(typed.size(), 79u) << typed;
    EXPECT_NE(std::find(std::begin(lines), std::end(lines), Trimmed(typed)), std::end(lines))
        << typed;
  }
}

}  // namespace
