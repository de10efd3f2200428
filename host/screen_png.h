// A picture of the local screen as the PC showed it: the 80x25 text cells
// drawn with 8x16 glyphs from GNU Unifont, in the 16 colours of the PC's
// colour text mode, as a 640x400 PNG.
//
// A blinking cell (attribute bit 7) is drawn as it looks while the blink
// shows it: its glyph in its foreground colour on its (dark) background.
// The cursor is not drawn.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

inline constexpr const char* kUnifontHexPath = "/usr/share/unifont/unifont.hex";
inline constexpr int kScreenPngWidth = 640;
inline constexpr int kScreenPngHeight = 400;

// The 8x16 glyph of each code page 437 byte: 16 rows, bit 7 the leftmost
// pixel.
using Cp437Font = std::array<std::array<std::uint8_t, 16>, 256>;

// Reads the glyphs of code page 437 from a Unifont .hex file. A glyph the
// file lacks is drawn as a hollow box. False, with a message naming the
// file, when the file cannot be read.
bool LoadCp437Font(const std::string& hex_path, Cp437Font& font, std::string& error);

// The RGB colour (0xRRGGBB) of PC colour 0-15.
std::uint32_t PcColorRgb(int color);

// The screen as RGB pixels, 3 bytes a pixel, rows top to bottom.
// cells holds 80x25 pairs of character and attribute bytes.
std::vector<std::uint8_t> RenderScreen(const std::uint8_t* cells, const Cp437Font& font);

// Writes the picture of cells to path (through a temporary file beside it,
// so a reader never sees half a picture). On failure returns false with one
// line in error.
bool WriteScreenPng(const std::uint8_t* cells, const std::string& path, std::string& error);
bool WriteScreenPng(const std::uint8_t* cells, const std::string& path,
                    const std::string& font_path, std::string& error);

}  // namespace host
