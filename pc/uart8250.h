// National Semiconductor INS8250 / NS16450 UART, as the PC's COM ports have
// it (registers after the datasheet of the 16450; no FIFO).
//
// Reproduced: RBR/THR and the divisor latch under DLAB, IER (four sources),
// IIR with the chip's fixed priority (line status, received data, transmit
// holding empty, modem status) and its clearing rules (reading IIR clears a
// transmit-empty identification when that is the one shown, writing THR
// clears it, reading RBR clears received data, reading MSR clears the delta
// bits), enabling the transmit-empty interrupt while THR is empty raising it
// at once, LCR, MCR with DTR, RTS and OUT2 gating the interrupt output onto
// the PC's interrupt line, LSR, MSR with delta bits, the scratch register.
// The FIFO control register is ignored and IIR bits 7-6 read 0, as on a
// 16450. Loopback is not modelled. The line makes no errors: LSR's overrun,
// parity, framing and break bits read 0, so line status never asks for an
// interrupt (a received byte waits in the line until RBR is free).
//
// The serial side is the caller's line. A byte written to THR goes to the
// line at once when it takes it, so THR empties as fast as the caller reads;
// when the caller has stopped reading, THR stays full until the line takes
// the byte. Received bytes enter RBR one at a time. DCD and CTS come from
// the line and DSR is up while the line is plugged in here. The divisor sets
// the line's rate; DTR and RTS go to it.
#pragma once

#include <array>
#include <cstdint>

#include "pc/caller_line.h"
#include "pc/machine.h"

namespace pc {

// The chip's registers, as offsets from a port's base, and their bits, by
// the datasheet's names: the emulated chip and the drivers that program it
// use the same ones.
namespace uart8250 {
inline constexpr std::uint16_t kData = 0;  // RBR / THR, divisor latch low under DLAB
inline constexpr std::uint16_t kIer = 1;   // divisor latch high under DLAB
inline constexpr std::uint16_t kIir = 2;   // FCR when written
inline constexpr std::uint16_t kLcr = 3;
inline constexpr std::uint16_t kMcr = 4;
inline constexpr std::uint16_t kLsr = 5;
inline constexpr std::uint16_t kMsr = 6;
inline constexpr std::uint16_t kScratch = 7;

inline constexpr std::uint8_t kIerReceived = 0b0001;
inline constexpr std::uint8_t kIerTransmit = 0b0010;
inline constexpr std::uint8_t kIerLineStatus = 0b0100;
inline constexpr std::uint8_t kIerModemStatus = 0b1000;

// IIR: bit 0 clear while an interrupt is pending, bits 2-1 say which.
inline constexpr std::uint8_t kIirNonePending = 0b0001;
inline constexpr std::uint8_t kIirIdentification = 0b0110;
inline constexpr std::uint8_t kIirLineStatus = 0b0110;
inline constexpr std::uint8_t kIirReceived = 0b0100;
inline constexpr std::uint8_t kIirThre = 0b0010;
inline constexpr std::uint8_t kIirModemStatus = 0b0000;

// LCR: word length in bits 1-0 (5 to 8 bits), stop bits, parity, DLAB.
inline constexpr std::uint8_t kLcrTwoStopBits = 0b0000'0100;
inline constexpr std::uint8_t kLcrParityOdd = 0b0000'1000;
inline constexpr std::uint8_t kLcrParityEven = 0b0001'1000;
inline constexpr std::uint8_t kLcrParityMark = 0b0010'1000;
inline constexpr std::uint8_t kLcrParitySpace = 0b0011'1000;
inline constexpr std::uint8_t kLcrDlab = 0b1000'0000;

inline constexpr std::uint8_t kMcrDtr = 0b0000'0001;
inline constexpr std::uint8_t kMcrRts = 0b0000'0010;
inline constexpr std::uint8_t kMcrOut2 = 0b0000'1000;

inline constexpr std::uint8_t kLsrDataReady = 0b0000'0001;
inline constexpr std::uint8_t kLsrThre = 0b0010'0000;
inline constexpr std::uint8_t kLsrTemt = 0b0100'0000;

inline constexpr std::uint8_t kMsrCts = 0b0001'0000;
inline constexpr std::uint8_t kMsrDsr = 0b0010'0000;
inline constexpr std::uint8_t kMsrDcd = 0b1000'0000;
}  // namespace uart8250

class Uart8250 : public PortDevice {
 public:
  // Reading LSR with THR still full, or MSR right after LSR with CTS off
  // while carrier is up, means the program is waiting for the outside
  // world: it then waits in the World before the read answers. For room on
  // the line it waits until the line takes bytes again (kPauseUs at most);
  // for CTS, which no wait can watch, this long at most.
  static constexpr std::int64_t kStatusWaitUs = 20'000;

  // base: the first of its eight ports; irq: its interrupt line; source: its
  // number among the devices that may share that line.
  Uart8250(Machine& machine, CallerLine& line, InterruptControllers& pics, std::uint16_t base,
           int irq, int source);

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;
  InHandler InHandlerFor(std::uint16_t port) override;
  OutHandler OutHandlerFor(std::uint16_t port) override;

  // The line side, at every point where an interrupt may be delivered:
  // answers what a wait should wake on.
  unsigned Poll() {
    // A port without the line has nothing to look at once it has seen the
    // line go.
    if (!HoldsLine() && !thr_full_ && (msr_ & 0b1111'0000) == 0) return kWakeNever;
    return PollLine();
  }

  // Moves the chip to another interrupt line, as a card's jumpers would.
  void SetIrq(int irq);

  std::uint16_t divisor() const { return divisor_; }
  std::uint8_t ier() const { return ier_; }
  std::uint8_t mcr() const { return mcr_; }
  std::uint8_t lcr() const { return lcr_; }

 private:
  static constexpr std::uint8_t kMcrOut2Bit = uart8250::kMcrOut2;
  static constexpr std::uint8_t kLsrDataReady = uart8250::kLsrDataReady;
  static constexpr std::uint8_t kLsrThre = uart8250::kLsrThre;
  static constexpr std::uint8_t kLsrTemt = uart8250::kLsrTemt;
  static constexpr std::uint8_t kMsrCts = uart8250::kMsrCts;
  static constexpr std::uint8_t kMsrDsr = uart8250::kMsrDsr;
  static constexpr std::uint8_t kMsrDcd = uart8250::kMsrDcd;
  static constexpr std::uint8_t kIirThre = uart8250::kIirThre;

  template <int kRegister>
  static std::uint8_t InRegister(PortDevice& device, std::uint16_t port);
  template <int kRegister>
  static void OutRegister(PortDevice& device, std::uint16_t port, std::uint8_t value);
  static const std::array<InHandler, 8> kInHandlers;
  static const std::array<OutHandler, 8> kOutHandlers;

  bool Dlab() const { return (lcr_ & uart8250::kLcrDlab) != 0; }
  bool HoldsLine() const { return line_.HeldBy(this); }
  unsigned PollLine();

  // The registers a driver reads and writes for every byte it sends or
  // takes are answered here; what only a wait, a change of the line or a
  // setting needs is in the .cc.
  std::uint8_t ReadRbr();
  void WriteThr(std::uint8_t value) {
    // Writing THR clears a transmit-empty interrupt. A byte the line has not
    // taken yet is overwritten, as a write into a full holding register is.
    SetPending(kPendingThre, false);
    thr_ = value;
    thr_full_ = true;
    TryTransmit();
    UpdateInterrupt();
  }
  void WriteIer(std::uint8_t value);
  std::uint8_t ReadIir() {
    const std::uint8_t value = Iir();
    // Reading IIR clears a transmit-empty identification, but only when it
    // is the one shown.
    if (value == kIirThre) {
      SetPending(kPendingThre, false);
      UpdateInterrupt();
    }
    return value;
  }
  void WriteLcr(std::uint8_t value);
  void WriteMcr(std::uint8_t value);
  std::uint8_t ReadLsr() {
    // With THR empty the read changes nothing that asks for an interrupt,
    // and the interrupt output is already in step.
    if (!thr_full_) [[likely]]
      return Lsr();
    return ReadLsrWithThrFull();
  }
  std::uint8_t ReadLsrWithThrFull();
  std::uint8_t ReadMsr(bool after_lsr) {
    // Delta bits set by the refresh below are cleared again by this read:
    // only delta bits that were already there, or a wait, change what asks
    // for an interrupt.
    const bool had_deltas = (pending_ & kPendingModem) != 0;
    RefreshModemStatus();
    // LSR, then MSR with carrier up and CTS off: a transmit wait.
    if (after_lsr && (msr_ & (kMsrDcd | kMsrCts)) == kMsrDcd) [[unlikely]]
      return ReadMsrInTransmitWait(had_deltas);
    return TakeMsr(had_deltas);
  }
  std::uint8_t ReadMsrInTransmitWait(bool had_deltas);
  // Answers MSR and clears its delta bits, as reading it does.
  std::uint8_t TakeMsr(bool update_interrupt) {
    const std::uint8_t value = msr_;
    msr_ &= 0b1111'0000;
    SetPending(kPendingModem, false);
    if (update_interrupt) UpdateInterrupt();
    return value;
  }

  // The line makes no errors: overrun, parity, framing and break read 0.
  std::uint8_t Lsr() const {
    return static_cast<std::uint8_t>(((pending_ & kPendingData) != 0 ? kLsrDataReady : 0) |
                                     (thr_full_ ? 0 : kLsrThre | kLsrTemt));
  }
  // Drives the interrupt line from what asks now; OUT2 connects the UART's
  // interrupt output to the bus on a PC. The controllers hear of it only
  // when the level changes.
  void UpdateInterrupt() {
    const bool level = (pending_ & ier_ & out2_sources_) != 0;
    if (level != output_) SetOutput(level);
  }
  // Out of line: the register handlers that may change the level stay
  // small for the accesses that do not.
  [[gnu::noinline]] void SetOutput(bool level);
  void TryTransmit() {
    if (!thr_full_) return;
    // Unplugged, the byte goes nowhere; plugged in, it goes when the line
    // takes it, or is lost once carrier is gone, as a modem without a
    // connection drops what the UART shifts out.
    if (!HoldsLine() || line_.WriteByte(thr_) || !line_.Carrier()) {
      thr_full_ = false;
      SetPending(kPendingThre, true);
    }
  }
  void LoadReceived();
  // Reads CTS, DSR and DCD from the line into MSR; the delta bits of those
  // that changed are set.
  void RefreshModemStatus() {
    // DSR is up while the line is plugged in here.
    const std::uint8_t lines = HoldsLine() ? (0b0010'0000 | line_.ModemLines()) : 0;
    if (((lines ^ msr_) & 0b1111'0000) != 0) SetModemLines(lines);
  }
  void SetModemLines(std::uint8_t lines);
  void ReportRate();
  void WaitForWorld(std::int64_t timeout_us);

  // The conditions asking now, as IER bits (line status never asks).
  static constexpr std::uint8_t kPendingData = 0b0001;   // received data
  static constexpr std::uint8_t kPendingThre = 0b0010;   // transmit holding empty
  static constexpr std::uint8_t kPendingModem = 0b1000;  // a delta bit in MSR
  void SetPending(std::uint8_t source, bool asks) {
    pending_ = static_cast<std::uint8_t>(asks ? (pending_ | source) : (pending_ & ~source));
  }
  // IIR for each set of enabled sources that ask (IER bit order), after
  // the 8250's fixed priority: line status, received data, transmit holding
  // empty, modem status.
  static constexpr std::array<std::uint8_t, 16> kIirOfSources = [] {
    std::array<std::uint8_t, 16> t{};
    for (unsigned s = 0; s < 16; ++s) {
      if (s & 0b0100) {
        t[s] = 0b110;
      } else if (s & kPendingData) {
        t[s] = 0b100;
      } else if (s & kPendingThre) {
        t[s] = kIirThre;
      } else if (s & kPendingModem) {
        t[s] = 0b000;
      } else {
        t[s] = 0b001;  // no interrupt
      }
    }
    return t;
  }();
  std::uint8_t Iir() const { return kIirOfSources[pending_ & ier_]; }

  Machine& machine_;
  CallerLine& line_;
  InterruptControllers& pics_;
  std::uint16_t base_;
  int irq_;
  int source_;

  std::uint8_t rbr_ = 0;
  // The sources asking now (kPending...), whether enabled or not.
  std::uint8_t pending_ = 0;
  // THR holds a byte the line has not taken yet.
  bool thr_full_ = false;
  std::uint8_t thr_ = 0;
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0;
  std::uint8_t mcr_ = 0;
  // The IER bits that reach the interrupt line: all four while OUT2 is up,
  // none while it is down.
  std::uint8_t out2_sources_ = 0;
  std::uint8_t msr_ = 0;
  std::uint8_t scratch_ = 0;
  std::uint16_t divisor_ = 0;
  std::uint16_t reported_divisor_ = 0;
  bool divisor_programmed_ = false;
  // The last access to the chip read LSR.
  bool last_read_lsr_ = false;
  bool output_ = false;
  // Bytes that followed one another into RBR inside one run of an interrupt
  // handler: at most kBytesPerHandlerRun, then the next one waits for the
  // handler to return, so that a caller who never stops sending cannot keep
  // the program inside its handler.
  static constexpr int kBytesPerHandlerRun = 4096;
  int bytes_this_handler_run_ = 0;
};

}  // namespace pc
