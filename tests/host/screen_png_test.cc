// Pictures of the local screen: the PNG written for 80x25 cells is read back
// by a small decoder of its own here (chunks, CRCs, inflate, row filters),
// and its pixels are compared with the glyphs and colours the PC showed.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/screen_png.h"
#include "testing/screen_cells.h"

namespace {

namespace fs = std::filesystem;

using testing_support::BlankCells;
using testing_support::PutText;

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  std::uint32_t At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
};

std::uint32_t BigEndian(const std::string& s, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 3])};
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Decodes an 8-bit RGB PNG without interlace; fails the test on anything
// malformed.
Picture DecodePng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Picture picture;
  EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  bool ended = false;
  for (std::size_t at = 8; at + 12 <= file.size() && !ended;) {
    const std::uint32_t length = BigEndian(file, at);
    const std::string type = file.substr(at + 4, 4);
    const std::string data = file.substr(at + 8, length);
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4);
    EXPECT_EQ(BigEndian(file, at + 8 + length), static_cast<std::uint32_t>(crc)) << type;
    if (type == "IHDR") {
      picture.width = BigEndian(data, 0);
      picture.height = BigEndian(data, 4);
      EXPECT_EQ(data.substr(8), std::string("\x08\x02\x00\x00\x00", 5)) << "8-bit RGB, plain";
    } else if (type == "IDAT") {
      idat += data;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  EXPECT_TRUE(ended);
  const std::size_t stride = picture.width * 3;
  std::vector<std::uint8_t> raw((stride + 1) * picture.height);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                       static_cast<uLong>(idat.size())),
            Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  picture.rgb.assign(stride * picture.height, 0);
  for (std::size_t y = 0; y < picture.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    EXPECT_LT(filter, 5) << "row " << y;
    for (std::size_t i = 0; i < stride; ++i) {
      const int x = raw[y * (stride + 1) + 1 + i];
      const int a = i >= 3 ? picture.rgb[y * stride + i - 3] : 0;
      const int b = y > 0 ? picture.rgb[(y - 1) * stride + i] : 0;
      const int c = (i >= 3 && y > 0) ? picture.rgb[(y - 1) * stride + i - 3] : 0;
      const int predictors[5] = {0, a, b, (a + b) / 2, Paeth(a, b, c)};
      picture.rgb[y * stride + i] = static_cast<std::uint8_t>(x + predictors[filter % 5]);
    }
  }
  return picture;
}

class ScreenPng : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "quilbo-png-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  Picture Render(const std::string& font = host::kUnifontHexPath) {
    const std::string path = (dir_ / "screen.png").string();
    std::string error;
    EXPECT_TRUE(host::WriteScreenPng(cells_.data(), path, font, error)) << error;
    Picture picture = DecodePng(path);
    EXPECT_EQ(picture.width, 640u);
    EXPECT_EQ(picture.height, 400u);
    return picture;
  }

  // The cell's 8x16 pixels as text: '#' where the colour is fg, '.' where it
  // is bg, '?' for any other colour.
  static std::vector<std::string> CellPattern(const Picture& p, int column, int row,
                                              std::uint32_t fg, std::uint32_t bg) {
    std::vector<std::string> lines;
    for (int y = 0; y < 16; ++y) {
      std::string line;
      for (int x = 0; x < 8; ++x) {
        const std::uint32_t c = p.At(column * 8 + x, row * 16 + y);
        line += c == fg ? '#' : (c == bg ? '.' : '?');
      }
      lines.push_back(line);
    }
    return lines;
  }

  fs::path dir_;
  testing_support::ScreenCells cells_ = BlankCells();
};

const std::vector<std::string> kLetterA = {
    "........", "........", "........", "........", "...##...", "..#..#..", "..#..#..", ".#....#.",
    ".#....#.", ".######.", ".#....#.", ".#....#.", ".#....#.", ".#....#.", "........", "........",
};

TEST_F(ScreenPng, GlyphsAreDrawnInTheirCellsInTheirColours) {
  PutText(cells_, 0, 0, "A", 0x1E);    // yellow on blue, top left
  PutText(cells_, 79, 24, "A", 0x4F);  // white on red, bottom right
  PutText(cells_, 40, 12, "A", 0x70);  // black on grey, middle
  const Picture p = Render();
  EXPECT_EQ(CellPattern(p, 0, 0, 0xFFFF55, 0x0000AA), kLetterA);
  EXPECT_EQ(CellPattern(p, 79, 24, 0xFFFFFF, 0xAA0000), kLetterA);
  EXPECT_EQ(CellPattern(p, 40, 12, 0x000000, 0xAAAAAA), kLetterA);
  // A neighbour of a drawn cell keeps the plain grey on black blank.
  EXPECT_EQ(CellPattern(p, 1, 0, 0xAAAAAA, 0x000000), std::vector<std::string>(16, "........"));
}

TEST_F(ScreenPng, CodePage437GlyphsAndTheirGeometry) {
  struct Case {
    std::uint8_t ch;
    std::vector<std::string> rows;  // the rows checked, top to bottom
    int first_row;
  };
  const std::string top(8, '#'), none(8, '.');
  const Case cases[] = {
      {0xDB, std::vector<std::string>(16, top), 0},  // full block
      {0xDF, std::vector<std::string>(8, top), 0},   // upper half
      {0xDF, std::vector<std::string>(8, none), 8},
      {0xDC, std::vector<std::string>(8, none), 0},  // lower half
      {0xDC, std::vector<std::string>(8, top), 8},
      {0xDD, std::vector<std::string>(16, "####...."), 0},  // left half
      {0xDE, std::vector<std::string>(16, "....####"), 0},  // right half
      {0x00, std::vector<std::string>(16, none), 0},        // NUL is blank
      {0xFF, std::vector<std::string>(16, none), 0},        // so is FFh
      {0x7F,
       {"...##...", "..#..#..", ".#....#.", ".#....#.", ".#....#.", ".#....#.", ".#....#.",
        ".######."},
       6},  // the house
  };
  std::string row;
  for (const Case& c : cases) row += static_cast<char>(c.ch);
  PutText(cells_, 0, 3, row, 0x0A);
  const Picture p = Render();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto pattern = CellPattern(p, static_cast<int>(i), 3, 0x55FF55, 0x000000);
    const std::vector<std::string> part(
        pattern.begin() + cases[i].first_row,
        pattern.begin() + cases[i].first_row + static_cast<long>(cases[i].rows.size()));
    EXPECT_EQ(part, cases[i].rows) << "byte " << std::hex << int{cases[i].ch};
  }
}

// Lines of box characters join across cells: a horizontal line reaches both
// edges of its cell and a vertical one the top and bottom.
TEST_F(ScreenPng, BoxLinesJoinAcrossCells) {
  PutText(cells_, 10, 5, "\xC9\xCD\xCD\xBB", 0x0F);  // ╔══╗
  PutText(cells_, 10, 6, "\xBA", 0x0F);              // ║
  const Picture p = Render();
  bool joined = false;
  for (int y = 0; y < 16 && !joined; ++y) {
    bool all = true;
    for (int x = 10 * 8 + 4; x < 13 * 8 + 4; ++x) all = all && p.At(x, 5 * 16 + y) == 0xFFFFFF;
    joined = all;
  }
  EXPECT_TRUE(joined) << "no unbroken row of lit pixels from ╔ through ══ to ╗";
  const auto under = CellPattern(p, 10, 6, 0xFFFFFF, 0x000000);
  EXPECT_EQ(under.front(), under.back()) << "║ reaches the top and bottom of its cell alike";
  EXPECT_NE(under.front(), "........");
}

TEST_F(ScreenPng, TheSixteenColoursAndBlink) {
  const std::uint32_t expected[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  // The foregrounds on row 0, the backgrounds on row 1.
  for (int c = 0; c < 16; ++c) PutText(cells_, c, 0, "\xDB", static_cast<std::uint8_t>(c));
  for (int c = 0; c < 8; ++c) PutText(cells_, c, 1, " ", static_cast<std::uint8_t>(c << 4));
  // Blink: the glyph is drawn in its foreground; the background stays dark.
  PutText(cells_, 0, 2, "A", 0x9E);  // blinking yellow on blue
  PutText(cells_, 1, 2, " ", 0xF0);  // blinking, grey background: not white
  const Picture p = Render();
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(p.At(c * 8 + 3, 8), expected[c]) << "foreground " << c;
    EXPECT_EQ(host::PcColorRgb(c), expected[c]);
  }
  for (int c = 0; c < 8; ++c) EXPECT_EQ(p.At(c * 8 + 3, 16 + 8), expected[c]) << "background " << c;
  EXPECT_EQ(CellPattern(p, 0, 2, 0xFFFF55, 0x0000AA), kLetterA);
  EXPECT_EQ(p.At(8 + 3, 32 + 8), 0xAAAAAAu);
}

TEST_F(ScreenPng, FontFromAHexFile) {
  // A small font of its own: one narrow glyph, one double-width glyph that
  // is squeezed into 8 columns, and a broken line that is skipped.
  const fs::path font = dir_ / "tiny.hex";
  std::ofstream(font) << "0041:00000000FF00FF00FF00FF00FF000000\n"  // 'A': 16 rows, 2 digits each
                      << "2588:" << std::string(64, 'F') << "\n"    // full block, 16x16
                      << "2591:" << std::string(8, '0') << "C000" << std::string(52, '0') << "\n"
                      << "00C7:ZZ\n";  // not hex: skipped
  PutText(cells_, 0, 0, "A", 0x07);
  PutText(cells_, 1, 0, "\xDB", 0x07);
  PutText(cells_, 2, 0, "\xB0", 0x07);  // ░: only the leftmost pixel pair of row 2
  PutText(cells_, 3, 0, "\x80", 0x07);  // Ç: missing, a hollow box
  const Picture p = Render(font.string());
  const auto a = CellPattern(p, 0, 0, 0xAAAAAA, 0x000000);
  EXPECT_EQ(a[4], "########");
  EXPECT_EQ(a[5], "........");
  EXPECT_EQ(CellPattern(p, 1, 0, 0xAAAAAA, 0x000000), std::vector<std::string>(16, "########"));
  const auto shade = CellPattern(p, 2, 0, 0xAAAAAA, 0x000000);
  EXPECT_EQ(shade[2], "#.......");
  EXPECT_EQ(shade[3], "........");
  const auto box = CellPattern(p, 3, 0, 0xAAAAAA, 0x000000);
  EXPECT_EQ(box[2], ".######.");
  EXPECT_EQ(box[6], ".#....#.");
}

TEST_F(ScreenPng, FailuresAreReportedAndLeaveNoFile) {
  std::string error;
  const std::string missing_dir = (dir_ / "no" / "such" / "dir" / "s.png").string();
  EXPECT_FALSE(host::WriteScreenPng(cells_.data(), missing_dir, error));
  EXPECT_NE(error.find(missing_dir), std::string::npos) << error;

  error.clear();
  const std::string out = (dir_ / "s.png").string();
  const std::string no_font = (dir_ / "missing.hex").string();
  EXPECT_FALSE(host::WriteScreenPng(cells_.data(), out, no_font, error));
  EXPECT_NE(error.find(no_font), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(dir_)) << "nothing, not even a temporary file, is left behind";

  // An existing picture is replaced whole.
  std::ofstream(out) << "old";
  EXPECT_TRUE(host::WriteScreenPng(cells_.data(), out, error)) << error;
  EXPECT_GT(fs::file_size(out), 100u);
  EXPECT_FALSE(fs::exists(out + ".tmp"));
}

}  // namespace
