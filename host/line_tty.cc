#include "host/line_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "host/tty_rate.h"

namespace host {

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

// The rate the UART's divisor or the driver's code gives, exactly as it is.
void TtyLine::SetRate(std::int32_t rate_bps) { SetTtyRate(fd_, rate_bps); }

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
