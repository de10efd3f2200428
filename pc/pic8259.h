// Intel 8259A programmable interrupt controller, and the PC/AT pair of them:
// master at 20h/21h (lines 0-7, vectors 08h-0Fh), slave at A0h/A1h (lines
// 8-15, vectors 70h-77h) cascaded on the master's line 2.
//
// Reproduced: the interrupt mask register (OCW1), the request and in-service
// registers and reading either through OCW3, non-specific and specific end
// of interrupt (OCW2), the initialisation sequence ICW1-ICW4 as far as the
// vector base, fixed priority (line 0 highest, a request waits while a line
// of equal or higher priority is in service), and edge-triggered requests:
// a rising input sets the request bit, an input that stays high asks
// nothing more. A request whose input falls again before it is acknowledged
// is withdrawn (the chip would report a spurious line 7; nothing here relies
// on that). Rotation, special mask mode, polling and level mode are not
// modelled.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "pc/port_device.h"

namespace pc {

class Pic8259 final : public PortDevice {
 public:
  // base is 20h or A0h; vector_base is where line 0 lands (08h or 70h).
  Pic8259(std::uint16_t base, std::uint8_t vector_base, std::uint8_t mask);

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // The level of input line (0-7).
  void SetInput(int line, bool level) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    const bool was = (inputs_ & bit) != 0;
    if (level == was) return;  // edge-triggered: only a rising input asks
    if (level) {
      irr_ |= bit;
      inputs_ |= bit;
    } else {
      irr_ = static_cast<std::uint8_t>(irr_ & ~bit);
      inputs_ = static_cast<std::uint8_t>(inputs_ & ~bit);
    }
  }
  // The line that would be acknowledged now, or -1.
  int PendingLine() const {
    const unsigned asking = irr_ & static_cast<std::uint8_t>(~imr_);
    if (asking == 0) return -1;
    // Line 0 has the highest priority: the lowest asking line is the one,
    // unless it or a line above it is in service.
    const int line = std::countr_zero(asking);
    if (isr_ & ((2u << line) - 1)) return -1;
    return line;
  }
  // Marks line in service and answers its vector.
  std::uint8_t Acknowledge(int line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    irr_ = static_cast<std::uint8_t>(irr_ & ~bit);
    isr_ |= bit;
    return static_cast<std::uint8_t>(vector_base_ + line);
  }

  std::uint8_t mask() const { return imr_; }
  std::uint8_t requests() const { return irr_; }
  std::uint8_t in_service() const { return isr_; }

 private:
  void WriteCommand(std::uint8_t value);  // even port: ICW1, OCW2, OCW3
  void WriteData(std::uint8_t value);     // odd port: ICW2-ICW4, OCW1

  std::uint16_t base_;
  std::uint8_t vector_base_;
  std::uint8_t imr_;
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t inputs_ = 0;
  bool read_isr_ = false;
  // Initialisation: how many ICWs after ICW1 are still expected, and which.
  int init_step_ = 0;
  bool expect_icw3_ = false;
  bool expect_icw4_ = false;
};

// The two controllers of an AT, wired for the machine's dispatcher. Several
// devices may drive one line (COM1 and COM3 share line 4): the line is high
// while any of them drives it.
class InterruptControllers {
 public:
  // The masks a DOS PC's BIOS leaves: timer, keyboard, cascade and floppy
  // open on the master; the serial lines and all slave lines closed.
  static constexpr std::uint8_t kMasterMask = 0b1011'1000;
  static constexpr std::uint8_t kSlaveMask = 0b1111'1111;

  InterruptControllers();

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }

  // Source source (0-31) drives line (0-15) at level.
  void SetLine(int line, int source, bool level) {
    if (line < 0 || line > 15) return;
    const std::uint32_t bit = 1u << source;
    std::uint32_t& drivers = drivers_[static_cast<std::size_t>(line)];
    drivers = level ? (drivers | bit) : (drivers & ~bit);
    if (line < 8) {
      master_.SetInput(line, drivers != 0);
    } else {
      SetSlaveLine(line - 8, drivers != 0);
    }
  }
  // The vector to deliver next, marked in service; -1 when none.
  int Acknowledge();
  // False when Acknowledge would certainly answer -1: no line of the master
  // (the cascade included) asks through its mask.
  bool MayAcknowledge() const {
    return (master_.requests() & static_cast<std::uint8_t>(~master_.mask())) != 0;
  }
  // Keeps the master's cascade input in step with the slave's output; the
  // ports call it after every write.
  void UpdateCascade();

 private:
  void SetSlaveLine(int line, bool high);
  // A port device that forwards to a controller; after a write to the
  // slave it updates the cascade, since the write may change what the slave
  // asks of the master. Nothing written to the master changes that.
  class Ports : public PortDevice {
   public:
    Ports(InterruptControllers& owner, Pic8259& chip) : owner_(owner), chip_(chip) {}
    std::uint8_t In(std::uint16_t port) override { return chip_.In(port); }
    void Out(std::uint16_t port, std::uint8_t value) override {
      chip_.Out(port, value);
      if (&chip_ == &owner_.slave_) owner_.UpdateCascade();
    }
    InHandler InHandlerFor(std::uint16_t /*port*/) override { return &InChip; }
    OutHandler OutHandlerFor(std::uint16_t /*port*/) override { return &OutChip; }

   private:
    static std::uint8_t InChip(PortDevice& device, std::uint16_t port) {
      return static_cast<Ports&>(device).chip_.In(port);
    }
    static void OutChip(PortDevice& device, std::uint16_t port, std::uint8_t value) {
      static_cast<Ports&>(device).Ports::Out(port, value);
    }

    InterruptControllers& owner_;
    Pic8259& chip_;
  };

 public:
  PortDevice& master_ports() { return master_ports_; }
  PortDevice& slave_ports() { return slave_ports_; }

 private:
  Pic8259 master_;
  Pic8259 slave_;
  Ports master_ports_;
  Ports slave_ports_;
  std::array<std::uint32_t, 16> drivers_{};
};

}  // namespace pc
