#include "pc/pic8259.h"

namespace pc {

namespace {
constexpr int kCascadeLine = 2;
}  // namespace

Pic8259::Pic8259(std::uint16_t base, std::uint8_t vector_base, std::uint8_t mask)
    : base_(base), vector_base_(vector_base), imr_(mask) {}

std::uint8_t Pic8259::In(std::uint16_t port) {
  if (port == base_) return read_isr_ ? isr_ : irr_;
  return imr_;
}

void Pic8259::Out(std::uint16_t port, std::uint8_t value) {
  if (port == base_) {
    WriteCommand(value);
  } else {
    WriteData(value);
  }
}

void Pic8259::WriteCommand(std::uint8_t value) {
  if (value & 0b0001'0000) {
    // ICW1 starts initialisation: mask, requests and in-service are cleared
    // and the chip expects ICW2, then ICW3 unless single, then ICW4 if asked.
    imr_ = 0;
    isr_ = 0;
    irr_ = 0;
    read_isr_ = false;
    expect_icw3_ = (value & 0b0000'0010) == 0;
    expect_icw4_ = (value & 0b0000'0001) != 0;
    init_step_ = 2;
    return;
  }
  init_step_ = 0;
  if ((value & 0b0001'1000) == 0b0000'1000) {
    // OCW3: bits 1-0 = 10 reads IRR, 11 reads ISR at the command port.
    if (value & 0b0000'0010) read_isr_ = (value & 0b0000'0001) != 0;
    return;
  }
  // OCW2: bits 7-5 are R, SL, EOI.
  switch (value & 0b1110'0000) {
    case 0b0010'0000:  // non-specific EOI: the highest-priority line in service
      isr_ = static_cast<std::uint8_t>(isr_ & (isr_ - 1));  // its lowest set bit
      break;
    case 0b0110'0000:  // specific EOI for the line in bits 2-0
      isr_ = static_cast<std::uint8_t>(isr_ & ~(1u << (value & 0b111)));
      break;
    default:  // rotation commands are not modelled
      break;
  }
}

void Pic8259::WriteData(std::uint8_t value) {
  switch (init_step_) {
    case 2:
      vector_base_ = static_cast<std::uint8_t>(value & 0b1111'1000);
      init_step_ = expect_icw3_ ? 3 : (expect_icw4_ ? 4 : 0);
      return;
    case 3: init_step_ = expect_icw4_ ? 4 : 0; return;
    case 4: init_step_ = 0; return;
    default:
      imr_ = value;  // OCW1
      return;
  }
}

InterruptControllers::InterruptControllers()
    : master_(0x20, 0x08, kMasterMask),
      slave_(0xA0, 0x70, kSlaveMask),
      master_ports_(*this, master_),
      slave_ports_(*this, slave_) {}

void InterruptControllers::SetSlaveLine(int line, bool high) {
  slave_.SetInput(line, high);
  UpdateCascade();
}

void InterruptControllers::UpdateCascade() {
  master_.SetInput(kCascadeLine, slave_.PendingLine() >= 0);
}

int InterruptControllers::Acknowledge() {
  const int line = master_.PendingLine();
  if (line < 0) return -1;
  if (line != kCascadeLine) return master_.Acknowledge(line);
  const int slave_line = slave_.PendingLine();
  if (slave_line < 0) return -1;
  master_.Acknowledge(kCascadeLine);
  const int vector = slave_.Acknowledge(slave_line);
  UpdateCascade();
  return vector;
}

}  // namespace pc
