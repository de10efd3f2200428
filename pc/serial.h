// The serial hardware of the machine, built with it: the two interrupt
// controllers, the four COM ports (3F8h/IRQ 4, 2F8h/IRQ 3, 3E8h/IRQ 4,
// 2E8h/IRQ 3), the caller's line they share, and the INT 14h driver the
// profile makes resident.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "pc/caller_line.h"
#include "pc/int14_digi.h"
#include "pc/int14_fossil.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/uart8250.h"

namespace pc {

class SerialHardware {
 public:
  static constexpr int kComPorts = 4;

  explicit SerialHardware(Machine& machine);
  ~SerialHardware();
  SerialHardware(const SerialHardware&) = delete;
  SerialHardware& operator=(const SerialHardware&) = delete;

  InterruptControllers& pics() { return pics_; }
  Uart8250& uart(int index) { return *uarts_[index]; }  // 0 = COM1
  CallerLine& line() { return line_; }
  Int14Fossil* fossil() { return fossil_.get(); }
  Int14Digi* digi() { return digi_.get(); }

 private:
  // While the resident INT 14h driver holds the line, a wait also ends when
  // the caller sends.
  unsigned ResidentDriverWake();

  Machine& machine_;
  InterruptControllers pics_;
  CallerLine line_;
  std::array<std::unique_ptr<Uart8250>, kComPorts> uarts_;
  std::unique_ptr<Int14Fossil> fossil_;
  std::unique_ptr<Int14Digi> digi_;
  // The controllers' and the UARTs' ports, and the poll of the UARTs and the
  // resident driver; they go before the devices they name.
  std::vector<PortMapping> mappings_;
  PollerRegistration poller_;
};

// What INT 14h holds at power-on for a profile's resident driver.
InterruptVector Int14Vector(Int14Driver driver);

}  // namespace pc
