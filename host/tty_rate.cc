// Kept apart from the rest of the line code: the kernel's termios2 header
// cannot share a file with the C library's <termios.h>.
#include "host/tty_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <iterator>
#include <utility>

namespace host {

namespace {

constexpr std::pair<std::int32_t, unsigned> kStandard[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

bool SetTtyRate(int fd, std::int32_t rate_bps) {
  if (rate_bps <= 0) return false;
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  unsigned constant = BOTHER;
  for (const auto& [rate, c] : kStandard) {
    if (rate == rate_bps) constant = c;
  }
  // The input rate follows the output rate when its own bits are zero.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= constant;
  t.c_ispeed = static_cast<speed_t>(rate_bps);
  t.c_ospeed = static_cast<speed_t>(rate_bps);
  return ::ioctl(fd, TCSETS2, &t) == 0;
}

std::int32_t TtyRate(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<std::int32_t>(t.c_ospeed);
}

}  // namespace host
