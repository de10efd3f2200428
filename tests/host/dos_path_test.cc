#include "host/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quilbo-dospath-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "Bbs" / "Prompts");
    fs::create_directories(root_ / "Door");
    Touch(root_ / "Bbs" / "DOOR.SYS");
    Touch(root_ / "Bbs" / "Prompts" / "Enter1.ans");
    Touch(root_ / "Door" / "TagLines.Tag");
    Touch(root_ / "Door" / "exact.txt");
    Touch(root_ / "Door" / "EXACT.TXT");
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

  fs::path root_;
  fs::path old_cwd_;
};

TEST_F(DosPathTest, DriveLettersSeparatorsAndCase) {
  const std::vector<std::pair<char, std::string>> drives = {{'D', root_.string()}};
  const std::string r = root_.string();
  struct Case {
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {"D:\\BBS\\DOOR.SYS", r + "/Bbs/DOOR.SYS"},
      {"d:/bbs/door.sys", r + "/Bbs/DOOR.SYS"},
      {"D:\\bbs/PROMPTS\\ENTER1.ANS", r + "/Bbs/Prompts/Enter1.ans"},
      {"D:\\\\BBS\\\\DOOR.SYS", r + "/Bbs/DOOR.SYS"},  // doubled separators
      {"D:\\DOOR\\taglines.tag", r + "/Door/TagLines.Tag"},
      // An exact match wins over one that differs only in case.
      {"D:\\DOOR\\exact.txt", r + "/Door/exact.txt"},
      {"D:\\DOOR\\EXACT.TXT", r + "/Door/EXACT.TXT"},
      // Several match without regard to case: the smallest name, always.
      {"D:\\DOOR\\Exact.Txt", r + "/Door/EXACT.TXT"},
      // Names that do not exist yet are kept as written, from there on.
      {"D:\\BBS\\DoOR.LOG", r + "/Bbs/DoOR.LOG"},
      {"D:\\NEW\\bbs\\Door.Sys", r + "/NEW/bbs/Door.Sys"},
      {"D:\\BBS\\", r + "/Bbs/"},
      {"D:", r},
      {"D:BBS\\DOOR.SYS", r + "/Bbs/DOOR.SYS"},  // no root after the letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::MapDosPath(c.dos, drives), c.host) << c.dos;
  }
}

TEST_F(DosPathTest, DrivesWithoutADirectoryAreTheRoot) {
  const std::string r = root_.string();
  // Through C:, which is / unless told, the whole temporary path is matched
  // component by component.
  std::string upper = r;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(host::MapDosPath("C:" + upper + "\\BBS\\DOOR.SYS", {}), r + "/Bbs/DOOR.SYS");
  EXPECT_EQ(host::MapDosPath("\\TMP", {}), "/tmp");
  EXPECT_EQ(host::MapDosPath("C:\\", {{'C', r}}), r);
  // A later --drive for a letter replaces an earlier one.
  EXPECT_EQ(host::MapDosPath("E:\\DOOR", {{'E', "/nowhere"}, {'E', r}}), r + "/Door");
}

TEST_F(DosPathTest, RelativePathsStayRelative) {
  fs::current_path(root_);
  EXPECT_EQ(host::MapDosPath("door\\TAGLINES.TAG", {}), "Door/TagLines.Tag");
  EXPECT_EQ(host::MapDosPath("BBS/prompts/enter1.ANS", {}), "Bbs/Prompts/Enter1.ans");
  EXPECT_EQ(host::MapDosPath(".\\bbs\\..\\DOOR", {}), "./Bbs/../Door");
  EXPECT_EQ(host::MapDosPath("DoOR.LOG", {}), "DoOR.LOG");
  EXPECT_EQ(host::MapDosPath("", {}), "");
}

}  // namespace
