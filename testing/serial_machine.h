// An emulated PC on a scripted World with only the serial units started,
// for tests of the serial hardware and its drivers. The caller's CTS can be
// scripted in virtual time.
#pragma once

#include <cstdint>
#include <vector>

#include "comm/front.h"
#include "comm/uart.h"
#include "pc/machine.h"
#include "pc/serial.h"
#include "testing/booted_machine.h"
#include "testing/scripted_world.h"

namespace serial_test {

class CallerWorld : public testing_support::ScriptedWorld {
 public:
  // CTS is off from cts_off_from_us until cts_back_at_us (-1: never back).
  std::int64_t cts_off_from_us = -1;
  std::int64_t cts_back_at_us = -1;

  bool LineCts() override {
    if (cts_off_from_us < 0 || NowUs() < cts_off_from_us) return true;
    return cts_back_at_us >= 0 && NowUs() >= cts_back_at_us;
  }
};

inline pc::Profile ProfileWith(pc::Int14Driver driver) {
  pc::Profile p;
  p.int14 = driver;
  return p;
}

struct SerialMachine {
  explicit SerialMachine(pc::Profile profile = {}) : booted(world, std::move(profile)) {
    UartInitTables();
    CommInitFront();
  }
  ~SerialMachine() { UartReset(); }

  pc::Uart8250& uart(int port) { return machine.serial().uart(port - 1); }
  pc::InterruptControllers& pics() { return machine.serial().pics(); }
  void WaitMs(std::uint32_t ms) { machine.Delay(ms); }

  CallerWorld world;
  testing_support::BootedMachine booted;
  pc::Machine& machine = booted.machine;
};

// Records every INT 14h call (registers as passed in) and hands it on to the
// resident driver.
class Int14Recorder {
 public:
  Int14Recorder() : hook_(0x14, Record) {
    next_ = hook_.previous();
    calls().clear();
  }
  static std::vector<pc::Registers>& calls() {
    static std::vector<pc::Registers> c;
    return c;
  }
  // Calls whose AH is function.
  static std::vector<pc::Registers> Of(std::uint8_t function) {
    std::vector<pc::Registers> out;
    for (const auto& r : calls()) {
      if (r.ah() == function) out.push_back(r);
    }
    return out;
  }
  // Answers AH = FFh instead of the driver for one function (and AL, when
  // al is not -1).
  static void Refuse(int function, int al = -1) {
    refuse_function() = function;
    refuse_al() = al;
  }

 private:
  static int& refuse_function() {
    static int f = -1;
    return f;
  }
  static int& refuse_al() {
    static int a = -1;
    return a;
  }
  static void Record(pc::Registers& r) {
    calls().push_back(r);
    if (r.ah() == refuse_function() && (refuse_al() < 0 || r.al() == refuse_al())) {
      r.set_ah(0xFF);
      return;
    }
    next_(r);
  }
  inline static pc::InterruptVector next_ = nullptr;
  pc::VectorHook hook_;

 public:
  ~Int14Recorder() { Refuse(-1); }
};

}  // namespace serial_test
