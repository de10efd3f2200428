// The file-exists probe on real files in a session's directory: it answers
// without reading anything or leaving a file open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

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
    EXPECT_EQ(runtime::FileExists(c.name), c.exists) << c.name;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  // The file can be removed right after: nothing holds it.
  std::filesystem::remove(h.dir() / "TAGLINES.TAG");
  EXPECT_FALSE(runtime::FileExists("TAGLINES.TAG"));
}

}  // namespace
