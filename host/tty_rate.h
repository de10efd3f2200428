// The bit rate of a terminal device, set and read in bit/s through the
// kernel's termios2 interface, so a rate with no termios constant (14400,
// 28800, 76800) is set as it is rather than rounded to a neighbour.
#pragma once

#include <cstdint>

namespace host {

// Sets both directions of the terminal on fd to rate_bps; false when the
// device refuses. A rate that has a standard constant is set as that
// constant, so programs that read the old termios see it as usual.
bool SetTtyRate(int fd, std::int32_t rate_bps);

// The output rate of the terminal on fd in bit/s, or -1.
std::int32_t TtyRate(int fd);

}  // namespace host
