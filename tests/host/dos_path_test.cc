#include "host/dos_path.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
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
  EXPECT_EQ(host::MapDosPath(".\\bbs\\..\\DOOR", {}), "Door");
  // The current directory is not a drive's root: its parent is reachable,
  // as on DOS.
  EXPECT_EQ(host::MapDosPath("..\\x", {}), "../x");
  EXPECT_EQ(host::MapDosPath("bbs\\..\\..\\x", {}), "../x");
  EXPECT_EQ(host::MapDosPath("DoOR.LOG", {}), "DoOR.LOG");
  EXPECT_EQ(host::MapDosPath("", {}), "");
}

// ".." goes up one name and never above the drive's root, whatever the
// directory the drive maps to has above it.
TEST_F(DosPathTest, ParentNeverLeavesTheDrive) {
  fs::create_directories(root_ / "outside");
  fs::create_directories(root_ / "Drive" / "Node1");
  const std::vector<std::pair<char, std::string>> drives = {{'D', (root_ / "Drive").string()},
                                                            {'C', root_.string()}};
  const std::string d = (root_ / "Drive").string();
  struct Case {
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {"D:\\node1\\..\\..\\outside", d + "/outside"},
      {"D:\\..", d},
      {"D:\\..\\..\\..\\NODE1", d + "/Node1"},
      {"D:..\\node1", d + "/Node1"},
      {"D:/node1/../node1/./x.txt", d + "/Node1/x.txt"},
      {"D:\\node1\\.\\..\\NODE1\\", d + "/Node1/"},
      {"d:\\NODE1\\..\\..\\..", d},
      // A name that is not there yet, and a climb out of it.
      {"D:\\new\\..\\..\\node1", d + "/Node1"},
      // The root of the current drive, C:, is bounded the same way.
      {"\\..\\..\\drive", d},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::MapDosPath(c.dos, drives), c.host) << c.dos;
  }
}

// Counts the times directories are opened, through inotify: every opendir
// shows as an IN_OPEN of the directory itself.
class DirectoryOpens {
 public:
  explicit DirectoryOpens(const std::vector<fs::path>& dirs) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const fs::path& d : dirs) ::inotify_add_watch(fd_, d.c_str(), IN_OPEN | IN_ONLYDIR);
  }
  ~DirectoryOpens() { ::close(fd_); }
  int Take() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return count;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // An open of the directory itself has no name; one of an entry in
        // it has.
        if ((e->mask & IN_OPEN) && e->len == 0) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_ = -1;
};

// A path that exists as written reads no directory; one in other case reads
// each directory on the way once, and a second mapping of it (a drop file is
// looked up, then opened) reads none again.
TEST_F(DosPathTest, EachDirectoryIsReadAtMostOnce) {
  const std::vector<std::pair<char, std::string>> drives = {{'D', root_.string()}};
  DirectoryOpens opens({root_, root_ / "Bbs", root_ / "Bbs" / "Prompts"});
  EXPECT_EQ(host::MapDosPath("D:\\Bbs\\Prompts\\Enter1.ans", drives),
            (root_ / "Bbs" / "Prompts" / "Enter1.ans").string());
  EXPECT_EQ(opens.Take(), 0);
  EXPECT_EQ(host::MapDosPath("D:\\BBS\\PROMPTS\\ENTER1.ANS", drives),
            (root_ / "Bbs" / "Prompts" / "Enter1.ans").string());
  EXPECT_EQ(opens.Take(), 3);
  EXPECT_EQ(host::MapDosPath("D:\\BBS\\PROMPTS\\ENTER1.ANS", drives),
            (root_ / "Bbs" / "Prompts" / "Enter1.ans").string());
  EXPECT_EQ(opens.Take(), 0);
  // What was found counts only while it is there: once it is gone, the
  // directories are read again and the name is kept as written.
  fs::remove(root_ / "Bbs" / "Prompts" / "Enter1.ans");
  EXPECT_EQ(host::MapDosPath("D:\\BBS\\PROMPTS\\ENTER1.ANS", drives),
            (root_ / "Bbs" / "Prompts" / "ENTER1.ANS").string());
  EXPECT_EQ(opens.Take(), 3);
  // A file that appears under the name as written wins over what was found
  // before in other case.
  Touch(root_ / "Bbs" / "Prompts" / "enter2.ans");
  EXPECT_EQ(host::MapDosPath("D:\\BBS\\PROMPTS\\ENTER2.ANS", drives),
            (root_ / "Bbs" / "Prompts" / "enter2.ans").string());
  fs::create_directories(root_ / "BBS" / "PROMPTS");
  Touch(root_ / "BBS" / "PROMPTS" / "ENTER2.ANS");
  EXPECT_EQ(host::MapDosPath("D:\\BBS\\PROMPTS\\ENTER2.ANS", drives),
            (root_ / "BBS" / "PROMPTS" / "ENTER2.ANS").string());
}

}  // namespace
