#include "host/line_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <utility>

namespace host {

namespace {

constexpr std::pair<std::int32_t, speed_t> kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

speed_t TtyLine::SpeedFor(std::int32_t rate_bps) {
  speed_t speed = B50;
  for (const auto& [rate, constant] : kSpeeds) {
    if (rate <= rate_bps) speed = constant;
  }
  return speed;
}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& device, std::string& error) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "tty:" + device + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!::isatty(fd)) {
    error = "tty:" + device + ": not a terminal device";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TtyLine>(new TtyLine(fd));
}

TtyLine::TtyLine(int fd) : FdLine(fd, fd, true), fd_(fd) {
  // FdLine made it raw. The modem lines are watched here, not by the
  // kernel: CLOCAL keeps a carrier drop from blocking or signalling, and
  // without HUPCL the last close does not drop DTR under the BBS's caller.
  termios t{};
  if (::tcgetattr(fd_, &t) == 0) {
    t.c_cflag |= CLOCAL | CREAD | CS8;
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | PARENB | CSTOPB);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  KeepDtrAtClose();
  int bits = 0;
  has_modem_lines_ = ModemLines(bits);
}

TtyLine::~TtyLine() { Close(); }

bool TtyLine::ModemLines(int& bits) {
  if (!has_modem_lines_) return false;
  if (::ioctl(fd_, TIOCMGET, &bits) == 0) return true;
  has_modem_lines_ = false;  // a pseudo-terminal: ENOTTY or EINVAL
  return false;
}

bool TtyLine::Carrier() {
  if (!FdLine::Carrier()) return false;
  int bits = 0;
  if (!ModemLines(bits)) return true;
  return (bits & TIOCM_CAR) != 0;
}

bool TtyLine::Cts() {
  if (!FdLine::Carrier()) return false;
  int bits = 0;
  if (!ModemLines(bits)) return true;
  return (bits & TIOCM_CTS) != 0;
}

void TtyLine::SetRate(std::int32_t rate_bps) {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return;
  const speed_t speed = SpeedFor(rate_bps);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  ::tcsetattr(fd_, TCSANOW, &t);
}

void TtyLine::SetModemControl(bool dtr, bool rts) {
  if (!has_modem_lines_) return;
  int raise = 0;
  int lower = 0;
  (dtr ? raise : lower) |= TIOCM_DTR;
  (rts ? raise : lower) |= TIOCM_RTS;
  if (raise != 0) ::ioctl(fd_, TIOCMBIS, &raise);
  if (lower != 0) ::ioctl(fd_, TIOCMBIC, &lower);
}

void TtyLine::Close() {
  // The BBS keeps the caller: DTR and RTS stay up after the door.
  if (!closed_here_) SetModemControl(true, true);
  closed_here_ = true;
  FdLine::Close();
}

}  // namespace host
