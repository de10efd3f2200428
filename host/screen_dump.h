// The local screen written to a file when the program ends: 25 lines of 80
// characters (UTF-8, the code page 437 glyphs), an empty line, then 25 lines
// of 160 upper-case hexadecimal digits, the attribute byte of each cell.
// Every line ends with LF.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The dump of 80x25 cells (character, attribute) as text.
std::string FormatScreenDump(const std::uint8_t* cells);
// Writes it to path; false (with errno set) when it cannot be written.
bool WriteScreenDump(const std::uint8_t* cells, const std::string& path);

}  // namespace host
