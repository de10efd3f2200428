// Code page 437, the IBM PC's character set, as Unicode: the glyphs the PC's
// video adapter shows for every byte, including the symbols of 00h-1Fh and
// the house of 7Fh.
#pragma once

#include <cstdint>
#include <string>

namespace host {

char32_t Cp437ToUnicode(std::uint8_t byte);
// The glyph of byte as UTF-8.
std::string Cp437ToUtf8(std::uint8_t byte);
// Appends code point cp as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace host
