// A resident DigiBoard driver on INT 14h (the BIOS serial functions and the
// driver's extensions), serving the caller's line on ports 0 to 7 of one
// adapter.
//
// Answered: 01h send (AH the line status after it), 02h receive (time-out at
// once when nothing waits), 03h status (AH line status: bit 0 data ready,
// bits 5 and 6 transmit ready; AL modem status: bit 7 carrier, bit 5 DSR,
// bit 4 CTS), 04h extended initialise (rate codes 00h-0Ch and 11h, parity,
// stop and data-bit codes; anything else is refused), 05h read and write
// modem control, 06h self-description (FFh name, 01h version, 02h adapter
// type of board 0), 09h, 0Ch open, 11h flush and F4h, which need nothing
// here. A refused call answers AH = FFh.
//
// A byte the line does not take is held (one byte, as a holding register
// would) and reported as "not ready" until it goes; a status call while it
// is held waits a little in the World instead of letting the caller spin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/far_memory.h"
#include "pc/machine.h"

namespace pc {

class CallerLine;

class Int14Digi {
 public:
  static constexpr int kPorts = 8;
  // What function 06h/01h reports: the driver's version in BX and the
  // number of ports it serves in AX.
  static constexpr std::uint16_t kVersion = 301;

  Int14Digi(Machine& machine, CallerLine& line, const std::string& name, int adapter);
  ~Int14Digi();
  Int14Digi(const Int14Digi&) = delete;
  Int14Digi& operator=(const Int14Digi&) = delete;

  void Call(Registers& r);

 private:
  std::uint8_t LineStatus();
  std::uint8_t ModemStatus();
  bool TryPending();
  void Send(Registers& r);
  void Receive(Registers& r);
  void ExtendedInit(Registers& r);
  void ModemControl(Registers& r);
  void Describe(Registers& r);

  Machine& machine_;
  CallerLine& line_;
  std::vector<std::uint8_t> name_;  // zero-terminated
  FarPointer name_at_;
  int adapter_;
  bool pending_ = false;
  std::uint8_t pending_byte_ = 0;
  // As the BBS left them.
  bool dtr_ = true;
  bool rts_ = true;
};

}  // namespace pc
