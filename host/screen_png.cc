/*
 * Turns an 80x25 text screen into a PNG picture, using a bitmap font read from a text file of hex
 * glyphs. WriteScreenPng fetches the font through a process-wide cache, paints the cells into an
 * RGB buffer, packs that with zlib into PNG chunks and renames a finished temporary file into
 * place. A step that fails puts the reason in error, and the later steps are skipped. The font
 * cache is shared between calls under a mutex.
 */
#include "host/screen_png.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "host/cp437.h"
#include "host/zlib_library.h"

namespace host {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// The colour text mode's palette as the VGA's DAC sets it: brown is dark
// yellow with half its green.
constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One glyph from a line's bitmap: 32 hex digits for 8x16, or 64 for a
// double-width 16x16 glyph, squeezed to 8 columns by joining pixel pairs.
bool ParseGlyph(std::string_view bits, std::array<std::uint8_t, 16>& glyph) {
  // Hex digits per glyph row: 32 / 16 = 2 and 64 / 16 = 4. Another length, an empty string
  // included, is refused before a digit is read.
  const std::size_t per_row = bits.size() / kGlyphHeight;
  if (bits.size() % kGlyphHeight != 0 || (per_row != 2 && per_row != 4)) return false;
  for (int row = 0; row < kGlyphHeight; ++row) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < per_row; ++i) {
      const int d = HexDigit(bits[static_cast<std::size_t>(row) * per_row + i]);
      if (d < 0) return false;
      value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    if (per_row == 4) {
      // Bits 2*pair and 2*pair+1 become bit pair, set when either is set, so thin strokes survive:
      // C001h gives 81h.
      std::uint32_t squeezed = 0;
      for (int pair = 0; pair < 8; ++pair) {
        if ((value >> (2 * pair)) & 3u) squeezed |= 1u << pair;
      }
      value = squeezed;
    }
    glyph[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(value);
  }
  return true;
}

constexpr std::array<std::uint8_t, 16> kHollowBox = {
    0x00, 0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00, 0x00, 0x00,
};

// Most significant byte first, as PNG wants its numbers: 640 becomes 00 00 02 80.
void AppendBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFFu);
  }
}

// The length counts the data alone while the CRC covers type and data, so body joins those two
// first. Data may be empty, as for IEND.
void AppendChunk(std::string& png, const char type[4], const std::string& data) {
  AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  png += body;
  const auto crc =
      crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  AppendBigEndian(png, static_cast<std::uint32_t>(crc));
}

bool EncodePng(const std::vector<std::uint8_t>& rgb, std::string& png, std::string& error) {
  // Each row is preceded by its filter type, 0 (none): the picture is made
  // of flat runs that deflate packs well without filtering.
  const std::size_t row_bytes = static_cast<std::size_t>(kScreenPngWidth) * 3;
  std::vector<std::uint8_t> raw;
  raw.reserve((row_bytes + 1) * kScreenPngHeight);
  for (int y = 0; y < kScreenPngHeight; ++y) {
    raw.push_back(0);
    const auto* row = rgb.data() + static_cast<std::size_t>(y) * row_bytes;
    raw.insert(raw.end(), row, row + row_bytes);
  }
  // compressBound gives the worst case for the buffer; compress2 then puts the real length in
  // packed_size, and the resize below cuts the unused tail, which would otherwise land in IDAT.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    const std::string why = ZlibLoadError();
    error = "cannot compress the screen picture" + (why.empty() ? "" : ": " + why);
    return false;
  }
  packed.resize(packed_size);

  std::string header;
  AppendBigEndian(header, kScreenPngWidth);
  AppendBigEndian(header, kScreenPngHeight);
  header += '\x08';                // 8 bits a sample
  header += '\x02';                // truecolour RGB
  header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace

  png = "\x89PNG\r\n\x1a\n";
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", std::string());
  return true;
}

// Fonts already read, by file name: reading Unifont takes a noticeable part
// of a second and a session may take several pictures.
bool CachedFont(const std::string& hex_path, const Cp437Font*& font, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, Cp437Font> fonts;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = fonts.find(hex_path);
  if (it == fonts.end()) {
    Cp437Font loaded{};
    // A failed load is not stored, so a later call tries the file again.
    if (!LoadCp437Font(hex_path, loaded, error)) return false;
    it = fonts.emplace(hex_path, loaded).first;
  }
  // Map nodes stay put when others are inserted and none is erased here, so the pointer stays good
  // after the lock is released.
  font = &it->second;
  return true;
}

}  // namespace

// Keeps the glyphs code page 437 uses from lines of code point, colon and bitmap. Lines that do
// not parse are skipped without a report. Success fills all 256 entries, with a hollow box where
// no usable glyph was found; for a repeated code point the later usable line wins.
bool LoadCp437Font(const std::string& hex_path, Cp437Font& font, std::string& error) {
  std::ifstream in(hex_path);
  if (!in) {
    error = "cannot read the font " + hex_path + ": " + std::strerror(errno);
    return false;
  }
  // Which bytes want which code point (a code point may serve several
  // bytes: 00h and 20h are both the blank).
  std::unordered_multimap<std::uint32_t, int> wanted;
  for (int b = 0; b < 256; ++b) {
    wanted.emplace(static_cast<std::uint32_t>(Cp437ToUnicode(static_cast<std::uint8_t>(b))), b);
  }
  std::array<bool, 256> found{};
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    // One to six characters may stand before the colon, which keeps cp within 24 bits.
    if (colon == std::string::npos || colon == 0 || colon > 6) continue;
    std::uint32_t cp = 0;
    bool ok = true;
    for (std::size_t i = 0; i < colon && ok; ++i) {
      const int d = HexDigit(line[i]);
      ok = d >= 0;
      cp = (cp << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
    }
    if (!ok) continue;
    auto [first, last] = wanted.equal_range(cp);
    if (first == last) continue;
    std::string_view bits(line);
    bits.remove_prefix(colon + 1);
    while (!bits.empty() && (bits.back() == '\r' || bits.back() == ' ')) bits.remove_suffix(1);
    // Parsed into a local first, since ParseGlyph may have written some rows by the time it meets
    // a bad digit.
    std::array<std::uint8_t, 16> glyph{};
    if (!ParseGlyph(bits, glyph)) continue;
    for (auto it = first; it != last; ++it) {
      font[static_cast<std::size_t>(it->second)] = glyph;
      found[static_cast<std::size_t>(it->second)] = true;
    }
  }
  for (std::size_t b = 0; b < 256; ++b) {
    if (!found[b]) font[b] = kHollowBox;
  }
  return true;
}

// The mask wraps the number into the palette's 16 entries, so 17 gives colour 1.
std::uint32_t PcColorRgb(int color) { return kPalette[color & 15]; }

std::vector<std::uint8_t> RenderScreen(const std::uint8_t* cells, const Cp437Font& font) {
  const std::size_t row_bytes = static_cast<std::size_t>(kScreenPngWidth) * 3;
  std::vector<std::uint8_t> rgb(row_bytes * kScreenPngHeight);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const std::size_t cell = static_cast<std::size_t>(row * kColumns + column) * 2;
      const auto& glyph = font[cells[cell]];
      const std::uint8_t attr = cells[cell + 1];
      const std::uint32_t fg = kPalette[attr & 0x0F];
      // Three bits only: bit 7 of the attribute is left out, so 1Eh and 9Eh both give yellow on
      // blue, FFFF55h on 0000AAh.
      const std::uint32_t bg = kPalette[(attr >> 4) & 0x07];
      for (int y = 0; y < kGlyphHeight; ++y) {
        const std::uint8_t bits = glyph[static_cast<std::size_t>(y)];
        // Start of this glyph row in the picture: cell row 1, column 2, y 3 is pixel row 19, 48
        // bytes in.
        auto* out = rgb.data() + static_cast<std::size_t>(row * kGlyphHeight + y) * row_bytes +
                    static_cast<std::size_t>(column * kGlyphWidth) * 3;
        for (int x = 0; x < kGlyphWidth; ++x) {
          const std::uint32_t colour = (bits & (0x80u >> x)) ? fg : bg;
          *out++ = static_cast<std::uint8_t>(colour >> 16);
          *out++ = static_cast<std::uint8_t>(colour >> 8);
          *out++ = static_cast<std::uint8_t>(colour);
        }
      }
    }
  }
  return rgb;
}

bool WriteScreenPng(const std::uint8_t* cells, const std::string& path, std::string& error) {
  return WriteScreenPng(cells, path, kUnifontHexPath, error);
}

bool WriteScreenPng(const std::uint8_t* cells, const std::string& path,
                    const std::string& font_path, std::string& error) {
  const Cp437Font* font = nullptr;
  if (!CachedFont(font_path, font, error)) return false;
  std::string png;
  if (!EncodePng(RenderScreen(cells, *font), png, error)) return false;

  // Written beside the target and renamed at the end, so path gets no half-written picture and an
  // older file there survives a failed write.
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  const int saved = errno;
  // fclose stands first so that the file is closed even after a failed write; saved keeps the
  // write's errno from being overwritten by it.
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The message is built before remove, which may change errno.
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace host
