#include "pc/uart8250.h"

#include <array>

#include "pc/caller_line.h"
#include "pc/pic8259.h"

namespace pc {

namespace {

using uart8250::kData;
using uart8250::kIer;
using uart8250::kIir;
using uart8250::kLcr;
using uart8250::kLsr;
using uart8250::kMcr;
using uart8250::kMsr;
using uart8250::kScratch;

using uart8250::kIerTransmit;
using uart8250::kMcrDtr;
using uart8250::kMcrRts;

// The UART's clock: 1.8432 MHz / 16.
constexpr std::int32_t kBaseRate = 115200;

}  // namespace

Uart8250::Uart8250(Machine& machine, CallerLine& line, InterruptControllers& pics,
                   std::uint16_t base, int irq, int source)
    : machine_(machine), line_(line), pics_(pics), base_(base), irq_(irq), source_(source) {
  // As the BIOS leaves a port at boot: 9600 bit/s, 8 data bits, no parity.
  divisor_ = 12;
  lcr_ = 0b0000'0011;
}

void Uart8250::SetIrq(int irq) {
  if (output_) pics_.SetLine(irq_, source_, false);
  irq_ = irq;
  if (output_) pics_.SetLine(irq_, source_, true);
}

void Uart8250::SetOutput(bool level) {
  output_ = level;
  pics_.SetLine(irq_, source_, level);
}

// Each register has its own pair of handlers, which the bus keeps for its
// port; In and Out reach them the same way.

template <int kRegister>
std::uint8_t Uart8250::InRegister(PortDevice& device, std::uint16_t /*port*/) {
  auto& u = static_cast<Uart8250&>(device);
  [[maybe_unused]] const bool after_lsr = u.last_read_lsr_;
  u.last_read_lsr_ = kRegister == kLsr;
  if constexpr (kRegister == kData) {
    return u.Dlab() ? static_cast<std::uint8_t>(u.divisor_) : u.ReadRbr();
  } else if constexpr (kRegister == kIer) {
    return u.Dlab() ? static_cast<std::uint8_t>(u.divisor_ >> 8) : u.ier_;
  } else if constexpr (kRegister == kIir) {
    return u.ReadIir();
  } else if constexpr (kRegister == kLcr) {
    return u.lcr_;
  } else if constexpr (kRegister == kMcr) {
    return u.mcr_;
  } else if constexpr (kRegister == kLsr) {
    return u.ReadLsr();
  } else if constexpr (kRegister == kMsr) {
    return u.ReadMsr(after_lsr);
  } else {
    return u.scratch_;
  }
}

template <int kRegister>
void Uart8250::OutRegister(PortDevice& device, std::uint16_t /*port*/, std::uint8_t value) {
  auto& u = static_cast<Uart8250&>(device);
  u.last_read_lsr_ = false;
  if constexpr (kRegister == kData) {
    if (u.Dlab()) {
      u.divisor_ = static_cast<std::uint16_t>((u.divisor_ & 0xFF00) | value);
      u.divisor_programmed_ = true;
    } else {
      u.WriteThr(value);
    }
  } else if constexpr (kRegister == kIer) {
    if (u.Dlab()) {
      u.divisor_ = static_cast<std::uint16_t>((u.divisor_ & 0x00FF) | (value << 8));
      u.divisor_programmed_ = true;
    } else {
      u.WriteIer(value);
    }
  } else if constexpr (kRegister == kLcr) {
    u.WriteLcr(value);
  } else if constexpr (kRegister == kMcr) {
    u.WriteMcr(value);
  } else if constexpr (kRegister == kScratch) {
    u.scratch_ = value;
  }
  // FCR (a 16450 has no FIFO), LSR and MSR (read-only) take nothing.
}

const std::array<PortDevice::InHandler, 8> Uart8250::kInHandlers = {
    &InRegister<0>, &InRegister<1>, &InRegister<2>, &InRegister<3>,
    &InRegister<4>, &InRegister<5>, &InRegister<6>, &InRegister<7>};
const std::array<PortDevice::OutHandler, 8> Uart8250::kOutHandlers = {
    &OutRegister<0>, &OutRegister<1>, &OutRegister<2>, &OutRegister<3>,
    &OutRegister<4>, &OutRegister<5>, &OutRegister<6>, &OutRegister<7>};

PortDevice::InHandler Uart8250::InHandlerFor(std::uint16_t port) {
  const unsigned r = static_cast<std::uint16_t>(port - base_);
  return r < kInHandlers.size() ? kInHandlers[r] : PortDevice::InHandlerFor(port);
}

PortDevice::OutHandler Uart8250::OutHandlerFor(std::uint16_t port) {
  const unsigned r = static_cast<std::uint16_t>(port - base_);
  return r < kOutHandlers.size() ? kOutHandlers[r] : PortDevice::OutHandlerFor(port);
}

std::uint8_t Uart8250::In(std::uint16_t port) {
  const unsigned r = static_cast<std::uint16_t>(port - base_);
  if (r < kInHandlers.size()) return kInHandlers[r](*this, port);
  last_read_lsr_ = false;
  return 0xFF;
}

void Uart8250::Out(std::uint16_t port, std::uint8_t value) {
  const unsigned r = static_cast<std::uint16_t>(port - base_);
  if (r < kOutHandlers.size()) {
    kOutHandlers[r](*this, port, value);
  } else {
    last_read_lsr_ = false;
  }
}

// --- Registers ------------------------------------------------------------

std::uint8_t Uart8250::ReadRbr() {
  const std::uint8_t value = rbr_;
  SetPending(kPendingData, false);
  // The next byte of the line is already behind this one (within limits
  // inside a handler).
  if (!machine_.Delivering() || ++bytes_this_handler_run_ < kBytesPerHandlerRun) LoadReceived();
  UpdateInterrupt();
  return value;
}

void Uart8250::WriteIer(std::uint8_t value) {
  const std::uint8_t old = ier_;
  // Writing what it holds changes nothing: no source is enabled anew and
  // what asks is the same.
  if ((value & 0b0000'1111) == old) return;
  ier_ = value & 0b0000'1111;
  // Switching the transmit interrupt on while THR is empty raises it at
  // once; drivers rely on this to restart output.
  if ((ier_ & kIerTransmit) && !(old & kIerTransmit) && !thr_full_) SetPending(kPendingThre, true);
  UpdateInterrupt();
}

void Uart8250::WriteLcr(std::uint8_t value) {
  lcr_ = value;
  if (!Dlab()) ReportRate();
}

void Uart8250::WriteMcr(std::uint8_t value) {
  const std::uint8_t old = mcr_;
  mcr_ = value & 0b0001'1111;
  out2_sources_ = (mcr_ & kMcrOut2Bit) != 0 ? 0b0000'1111 : 0;
  // A device that raises DTR is the one the modem answers for.
  if ((mcr_ & kMcrDtr) && !(old & kMcrDtr) && !HoldsLine()) {
    line_.Claim(this);
    reported_divisor_ = 0;
    ReportRate();
  }
  if (HoldsLine()) line_.SetModemControl((mcr_ & kMcrDtr) != 0, (mcr_ & kMcrRts) != 0);
  RefreshModemStatus();
  UpdateInterrupt();
}

std::uint8_t Uart8250::ReadLsrWithThrFull() {
  TryTransmit();
  if (thr_full_ && !machine_.Delivering()) {
    // The program is polling for room the caller has not made: wait in the
    // World for the line to take bytes again instead of spinning.
    WaitForWorld(kPauseUs);
  }
  const std::uint8_t value = Lsr();
  UpdateInterrupt();
  return value;
}

std::uint8_t Uart8250::ReadMsrInTransmitWait(bool had_deltas) {
  if (!HoldsLine() || machine_.Delivering()) return TakeMsr(had_deltas);
  // A transmit wait (LSR, then MSR) for the modem's CTS: let the World
  // sleep a little. A loop that only watches carrier, and idles on its own,
  // is not held up.
  WaitForWorld(kStatusWaitUs);
  RefreshModemStatus();
  return TakeMsr(true);
}

// --- Line side ------------------------------------------------------------

void Uart8250::WaitForWorld(std::int64_t timeout_us) {
  // What the line holds may go out at once; only a line that still has no
  // room after that is worth waiting for.
  if (thr_full_) {
    line_.Flush();
    TryTransmit();
    if (!thr_full_) return;
  }
  machine_.WaitForEvent(timeout_us);
  if (thr_full_) TryTransmit();
}

void Uart8250::LoadReceived() {
  if ((pending_ & kPendingData) != 0 || !HoldsLine()) return;
  if (line_.InputReady()) {
    rbr_ = line_.TakeByte();
    SetPending(kPendingData, true);
  }
}

void Uart8250::SetModemLines(std::uint8_t lines) {
  const std::uint8_t changed = (lines ^ msr_) & 0b1111'0000;
  std::uint8_t deltas = msr_ & 0b0000'1111;
  if (changed & kMsrCts) deltas |= 0b0001;  // DCTS
  if (changed & kMsrDsr) deltas |= 0b0010;  // DDSR
  if (changed & kMsrDcd) deltas |= 0b1000;  // DDCD
  msr_ = static_cast<std::uint8_t>(lines | deltas);
  SetPending(kPendingModem, deltas != 0);
}

void Uart8250::ReportRate() {
  // The line keeps the rate it has until the program sets one: the boot
  // value of the latch is not a choice anyone made.
  if (!HoldsLine() || !divisor_programmed_ || divisor_ == 0 || divisor_ == reported_divisor_) {
    return;
  }
  reported_divisor_ = divisor_;
  line_.SetRate(kBaseRate / divisor_);
}

unsigned Uart8250::PollLine() {
  TryTransmit();
  bytes_this_handler_run_ = 0;
  LoadReceived();
  RefreshModemStatus();
  UpdateInterrupt();
  if (!HoldsLine()) return kWakeNever;
  unsigned wake = kWakeNever;
  if (thr_full_) wake |= kWakeLineWritable;
  // With RBR full there is nothing to take the next byte: waking on line
  // input would only spin.
  if ((pending_ & kPendingData) == 0) wake |= kWakeLineInput;
  return wake;
}

// --- Interrupts -----------------------------------------------------------

}  // namespace pc
