// The 80x25 text screen as the World is shown it, (character, attribute)
// per cell, for tests of what draws it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace testing_support {

using ScreenCells = std::array<std::uint8_t, 80 * 25 * 2>;

// Spaces in light grey on black, as the PC starts.
inline ScreenCells BlankCells() {
  ScreenCells cells{};
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  return cells;
}

// Writes text from (column, row) on, in one attribute.
inline void PutText(ScreenCells& cells, int column, int row, std::string_view text,
                    std::uint8_t attr) {
  for (char ch : text) {
    const std::size_t at = static_cast<std::size_t>(row * 80 + column++) * 2;
    cells[at] = static_cast<std::uint8_t>(ch);
    cells[at + 1] = attr;
  }
}

}  // namespace testing_support
