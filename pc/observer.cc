// The machine's observed paths: taken only while an observer is set, so that
// the accesses and calls of a machine nobody watches stay as they are.
#include "pc/observer.h"

#include "pc/caller_line.h"
#include "pc/machine.h"
#include "pc/serial.h"

namespace pc {

namespace {

constexpr std::uint8_t kSerialInterrupt = 0x14;

}  // namespace

void Machine::SetObserver(MachineObserver* observer) {
  observer_ = observer;
  if (serial_ != nullptr) serial_->line().SetObserver(observer);
}

std::uint8_t Machine::ObservedInPort(std::uint16_t port) {
  const std::uint8_t value = ReadPort(port);
  // The access may have ended in a handler that took the observer away.
  if (observer_ != nullptr) observer_->PortRead(port, value);
  return value;
}

void Machine::ObservedIntr(std::uint8_t n, Registers& regs) {
  const Registers entry = regs;
  if (InterruptVector v = vectors_[n]) v(regs);
  if (n == kSerialInterrupt && observer_ != nullptr) observer_->Int14Called(entry, regs);
}

}  // namespace pc
