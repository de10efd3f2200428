// Code page 437, the IBM PC's character set, as Unicode and UTF-8 for the
// terminals of Linux: the glyphs the PC's video adapter shows for every
// byte (the table is the emulated PC's, pc/code_page.h).
#pragma once

#include <cstdint>
#include <string>

#include "pc/code_page.h"

namespace host {

char32_t Cp437ToUnicode(std::uint8_t byte);
// The glyph of byte as UTF-8.
std::string Cp437ToUtf8(std::uint8_t byte);
// Appends code point cp as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// The byte whose glyph is cp: ASCII as itself, every other glyph as the
// lowest byte that shows it (U+263A is 01h, U+2302 is 7Fh). False when no
// byte shows cp.
bool Cp437OfUnicode(char32_t cp, std::uint8_t& byte);

// The one UTF-8 decoder of the program (see pc/code_page.h).
using pc::Utf8Decoder;

}  // namespace host
