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

std::vector<std::string> LinesOf(const std::string& bytes, std::size_t capacity = 255) {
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
  EXPECT_TRUE(file.OpenRead(path.string()));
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
      {"1Ah ends the file", "one\ntwo\n\x1A" "three\n", Lines{"one", "two"}},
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

}  // namespace
