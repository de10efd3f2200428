// Lines of a text file as the kit reads them: CR LF (DOS), a bare LF (Linux)
// and a bare CR each end a line; 1Ah ends the file; past the end a line reads
// empty; a line longer than its buffer is cut and the rest of it skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/files.h"

namespace {

using Lines = std::vector<std::string>;

std::vector<std::string> LinesOf(const std::string& bytes, std::size_t capacity = 255,
                                 runtime::TextBytes mode = runtime::TextBytes::kAsIs) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quilbo-text-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "LINES.TXT";
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  std::vector<std::string> lines;
  runtime::TextFile file;
  EXPECT_TRUE(file.OpenRead(path.string(), mode));
  while (!file.Eof() && lines.size() < 10000) {
    std::string line;
    file.ReadLineInto(line, capacity);
    lines.push_back(line);
  }
  std::string past_end = "not read";
  file.ReadLineInto(past_end, capacity);
  EXPECT_EQ(past_end, "");
  file.Close();
  std::filesystem::remove_all(dir);
  return lines;
}

TEST(TextFile, LineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
    std::size_t capacity = 255;
  };
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\n", Lines{"one", "two"}},
      {"bare LF", "one\ntwo\n", Lines{"one", "two"}},
      {"bare CR", "one\rtwo\r", Lines{"one", "two"}},
      {"mixed", "one\r\ntwo\nthree\rfour", Lines{"one", "two", "three", "four"}},
      {"no end on the last line", "one\ntwo", Lines{"one", "two"}},
      {"empty lines with LF", "\n\nthree\n", Lines{"", "", "three"}},
      {"empty lines with CR LF", "\r\n\r\nthree\r\n", Lines{"", "", "three"}},
      {"LF CR is two line ends", "one\n\rtwo\n", Lines{"one", "", "two"}},
      {"1Ah ends the file",
       "one\ntwo\n\x1A"
       "three\n",
       Lines{"one", "two"}},
      {"a long line cut, its rest skipped", "abcdefgh\nij\n", Lines{"abcd", "ij"}, 4},
      {"a long CR LF line cut", "abcdefgh\r\nij\r\n", Lines{"abcd", "ij"}, 4},
      {"an empty file", "", Lines{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.bytes, c.capacity), c.lines);
  }
}

// A line end that falls on the border of the file's read buffer is still
// one line end.
TEST(TextFile, LineEndAcrossTheReadBuffer) {
  for (const std::string end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
    std::string bytes;
    Lines expected;
    for (int i = 0; i < 2000; ++i) {
      const std::string line = std::to_string(i);
      bytes += line + end;
      expected.push_back(line);
    }
    EXPECT_EQ(LinesOf(bytes), expected);
  }
}

// A sysop's text file saved as UTF-8 reads as the code page 437 it stands
// for; any other file reads as its bytes. Display files drop only a leading
// byte-order mark.
TEST(TextFile, Utf8AndByteOrderMarks) {
  using runtime::TextBytes;
  const std::string bom = "\xEF\xBB\xBF";
  const std::string long_ascii(4095, 'a');
  struct Case {
    const char* name;
    TextBytes mode;
    std::string bytes;
    Lines lines;
    std::size_t capacity = 255;
  };
  const Case cases[] = {
      {"UTF-8 past ASCII", TextBytes::kCp437OrUtf8, "Caf\xC3\xA9\n\xE2\x96\x92\n",
       Lines{"Caf\x82", "\xB1"}},
      {"a character code page 437 lacks", TextBytes::kCp437OrUtf8,
       "\xE2\x82\xAC"
       "5\n",
       Lines{"?5"}},
      {"a control byte's glyph is ?, never the control", TextBytes::kCp437OrUtf8,
       "\xE2\x99\xAA la\xE2\x86\x90\xE2\x98\xBA\n", Lines{"? la??"}},
      {"a byte-order mark makes UTF-8", TextBytes::kCp437OrUtf8, bom + "ok\r\n", Lines{"ok"}},
      {"after a mark a cut sequence is one ?", TextBytes::kCp437OrUtf8, bom + "\xC3(\xC3",
       Lines{"?(?"}},
      {"one stray byte: code page 437", TextBytes::kCp437OrUtf8, "\xC3\xA9\x82\n",
       Lines{"\xC3\xA9\x82"}},
      {"a sequence cut by the end: code page 437", TextBytes::kCp437OrUtf8, "\xC3\xA9\xC3",
       Lines{"\xC3\xA9\xC3"}},
      {"UTF-8 up to the end mark", TextBytes::kCp437OrUtf8, "\xC3\xA9\x1A\xFF", Lines{"\x82"}},
      {"a character across the read buffer", TextBytes::kCp437OrUtf8, long_ascii + "\xC3\xA9\n",
       Lines{long_ascii + "\x82"}, 5000},
      {"the buffer counts characters", TextBytes::kCp437OrUtf8, "\xC3\xA9\xC3\xA9\n", Lines{"\x82"},
       1},
      {"a display file drops the mark", TextBytes::kSkipByteOrderMark, bom + "\xC3\xA9\n",
       Lines{"\xC3\xA9"}},
      {"a mark later on stays", TextBytes::kSkipByteOrderMark, "a\n" + bom + "\n", Lines{"a", bom}},
      {"bytes as they are keep the mark", TextBytes::kAsIs, bom + "\n", Lines{bom}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.bytes, c.capacity, c.mode), c.lines);
  }
}

TEST(FindFiles, MatchesNamesWithoutRegardToCase) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quilbo-find-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "DORINFO9.DEF");  // a directory is no file
  for (const char* name : {"dorinfo1.def", "DORINFOa.DEF", "DORINFO.TXT", "DOOR.SYS"}) {
    std::ofstream(dir / name) << "x";
  }
  EXPECT_EQ(runtime::FindFiles(dir.string(), "DORINFO*.DEF"),
            (Lines{"DORINFOa.DEF", "dorinfo1.def"}));
  EXPECT_EQ(runtime::FindFiles(dir.string(), "door.?ys"), Lines{"DOOR.SYS"});
  EXPECT_EQ(runtime::FindFiles((dir / "none").string(), "*"), Lines{});
  std::filesystem::remove_all(dir);
}

}  // namespace
