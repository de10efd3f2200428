// The number of an option value or a drop-file field: leading blanks, an
// optional sign, then decimal digits or "$" and hexadecimal digits. Anything
// else, no digits at all, or a value outside the signed 32-bit range gives 0.
#pragma once

#include <cstdint>
#include <string_view>

std::int32_t NumberOfValue(std::string_view text);
