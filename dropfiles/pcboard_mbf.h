// Number conversions of PCBOARD.SYS layout A, exposed for their tests.
#pragma once

#include <cstdint>

// A Microsoft Binary Format single (4 bytes, little-endian) cut to a whole
// number toward zero; magnitudes beyond a long integer are clamped to it.
std::int64_t MbfWholeNumber(const std::uint8_t* bytes);
// numerator / denominator (denominator > 0) to the nearest whole number, an
// exact half going to the even neighbour.
std::int64_t RoundHalfEven(std::int64_t numerator, std::int64_t denominator);
