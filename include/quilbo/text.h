// Small text helpers the kit's own screens use, for door code too. Each
// result is cut to 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilbo {

// The text centred in 79 columns.
std::string CenterText(std::string_view text);
// Lower case, then a capital at the start and after a blank, digit or
// punctuation (not after an apostrophe): "MARY-ANN" reads "Mary-Ann".
std::string ProperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// The DOS clock's date and time: "DD/MM/YY", "HH:MM", "HH:MM:SS".
std::string DateText();
std::string TimeText();
std::string ClockText();

// The kit's random numbers: Randomize seeds them from the clock; Random(n)
// is 0 to n-1 (0 for n of 0 or less).
void Randomize();
std::int32_t Random(std::int32_t n);

}  // namespace quilbo
