/*
 * Parses the text in one pass, testing the range after each digit; a result of 0 stands for both a
 * real zero and a rejected text.
 */
#include "base/numbers.h"

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  // Letters give 10 to 15, so base 10 refuses them here.
  return v < base ? v : -1;
}

}  // namespace

std::int32_t NumberOfValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return 0;
  // The magnitude may reach 2^31 for the most negative number; anything
  // larger is out of range however many digits follow.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) return 0;
    magnitude = magnitude * base + d;
    // Stopping here keeps the next step, at most 2^31 * 16 + 15, well inside 64 bits.
    if (magnitude > kLimit) return 0;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // Only a positive 2^31 is caught here: -2147483648 passes, 2147483648 gives 0.
  if (value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}
