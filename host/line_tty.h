// A real serial port (tty:DEVICE): raw 8N1, the exact rate the door programs
// into the UART or asks its driver for, DCD and CTS read from the modem
// lines, DTR and RTS driven, and both raised when the door lets the port go,
// so the BBS keeps its caller.
// A device without modem lines (a pseudo-terminal) has carrier and CTS while
// it is open and has not hung up.
#pragma once

#include <memory>
#include <string>

#include "host/line_fd.h"

namespace host {

class TtyLine : public FdLine {
 public:
  // Opens device; nullptr with error when it cannot be opened or is not a
  // terminal.
  static std::unique_ptr<TtyLine> Open(const std::string& device, std::string& error);

  ~TtyLine() override;

  bool Carrier() override;
  bool Cts() override;
  bool ModemLinesCheap() const override { return false; }
  void SetRate(std::int32_t rate_bps) override;
  void SetModemControl(bool dtr, bool rts) override;
  void Close() override;

 private:
  explicit TtyLine(int fd);
  // Reads the modem lines; false when the device has none.
  bool ModemLines(int& bits);

  int fd_;
  bool has_modem_lines_ = true;
  bool closed_here_ = false;
};

}  // namespace host
