/*
 * Renders an 80x25 buffer of character and attribute byte pairs as text, glyphs first and hex
 * attributes after, and writes that text out in binary mode.
 */
#include "host/screen_dump.h"

#include <cerrno>
#include <cstdio>

#include "host/cp437.h"
#include "pc/machine.h"

namespace host {

std::string FormatScreenDump(const std::uint8_t* cells) {
  constexpr int kColumns = pc::Machine::kColumns;
  constexpr int kRows = pc::Machine::kRows;
  std::string out;
  // Room for the longest text, 10051 bytes: three UTF-8 bytes at most per glyph, two hex digits
  // per attribute, and the line ends.
  out.reserve(kRows * (kColumns * 3 + 1) + 1 + kRows * (kColumns * 2 + 1));
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      AppendUtf8(out, Cp437ToUnicode(cells[(row * kColumns + column) * 2]));
    }
    out += '\n';
  }
  out += '\n';
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const std::uint8_t attr = cells[(row * kColumns + column) * 2 + 1];
      out += kHex[attr >> 4];
      out += kHex[attr & 0x0F];
    }
    out += '\n';
  }
  return out;
}

bool WriteScreenDump(const std::uint8_t* cells, const std::string& path) {
  const std::string text = FormatScreenDump(cells);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose may change errno, so the failed write's value is kept and put back for the caller.
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written) errno = write_errno;
  return written && closed;
}

}  // namespace host
