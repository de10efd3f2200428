/*
 * Checks the text dump of an 80x25 screen and the mapping from code page 437 to Unicode. The first
 * test fills cells, writes them to a temporary file and compares that file with the in-memory
 * formatting before it looks at single rows. The others cover a path in a directory that does not
 * exist, and the mapping by itself.
 */
#include "host/screen_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "testing/screen_cells.h"

namespace {

using Cells = testing_support::ScreenCells;
using testing_support::BlankCells;
using testing_support::PutText;

// A final newline adds no empty element, so the line count cannot show whether the text ends in
// one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ScreenDump, TextThenAttributesOfEveryCell) {
  Cells cells = BlankCells();
  PutText(cells, 0, 0, "\xC9\xCD\xBB Quilbo", 0x1F);
  PutText(cells, 76, 24, "\x01\x7F\xFF\xB0", 0x8C);  // last row, last columns, blinking

  // mkstemp replaces the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/quilbo-dump-XXXXXX";
  const int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(host::WriteScreenDump(cells.data(), pattern));
  std::ifstream in(pattern, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(pattern);

  EXPECT_EQ(text, host::FormatScreenDump(cells.data()));
  const std::vector<std::string> lines = Lines(text);
  // 25 rows of glyphs, one empty line, then 25 rows of attributes.
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "╔═╗ Quilbo" + std::string(70, ' '));
  EXPECT_EQ(lines[24], std::string(76, ' ') + "☺⌂\u00A0░");
  EXPECT_EQ(lines[25], "");
  // Two hex digits for each of the 80 cells.
  for (int row = 0; row < 25; ++row) ASSERT_EQ(lines[26 + row].size(), 160u) << row;
  EXPECT_EQ(lines[26].substr(0, 24), "1F1F1F1F1F1F1F1F1F1F0707");
  // Offset 150 is column 75: one blank's 07, then the four 8C cells at columns 76 to 79.
  EXPECT_EQ(lines[50].substr(150), "078C8C8C8C");
  EXPECT_EQ(text.back(), '\n');
}

TEST(ScreenDump, UnwritablePathFails) {
  const Cells cells = BlankCells();
  EXPECT_FALSE(host::WriteScreenDump(cells.data(), "/no/such/dir/dump.txt"));
}

TEST(Cp437, GlyphsOfTheControlRangeAndTheHighHalf) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'},
      {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {'A', U'A'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB3, U'\u2502'}, {0xDB, U'\u2588'},
      {0xE1, U'\u00DF'}, {0xF1, U'\u00B1'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::Cp437ToUnicode(c.byte), c.glyph) << int{c.byte};
  }
  // Every byte has its own glyph, except that 00h and 20h both show blank.
  std::vector<char32_t> seen;
  for (int b = 1; b < 256; ++b) seen.push_back(host::Cp437ToUnicode(static_cast<std::uint8_t>(b)));
  // Sorting puts equal glyphs side by side, the only place adjacent_find looks for them.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(host::Cp437ToUtf8(0xC4), "─");
}

}  // namespace
