#include "comm/uart.h"

#include <initializer_list>

#include "pc/uart8250.h"

std::array<std::uint16_t, MaxPorts + 1> PortBaseTable = kStandardPortBases;
std::array<std::uint8_t, MaxPorts + 1> PortIrqTable = kStandardPortIrqs;
std::array<UartPort, MaxPorts + 1> UartPorts;
std::array<pc::InterruptVector, 16> SavedVectors{};
std::uint8_t SavedIer = 0;
bool SlaveLine = false;

namespace {

// The chip's registers and bits by their datasheet names.
using namespace pc::uart8250;

constexpr std::uint16_t kMasterCommand = 0x20;
constexpr std::uint16_t kMasterMask = 0x21;
constexpr std::uint16_t kSlaveCommand = 0xA0;
constexpr std::uint16_t kSlaveMask = 0xA1;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint8_t kCascadeBit = 0x04;

// An open port asks for received data, receiver line status and modem
// status; the transmit interrupt is on only while the ring holds bytes.
constexpr std::uint8_t kIerOpen = kIerReceived | kIerLineStatus | kIerModemStatus;
// DTR, RTS and OUT2, which lets the chip's interrupt reach the controller.
constexpr std::uint8_t kMcrOpen = kMcrDtr | kMcrRts | kMcrOut2;

bool ValidPort(std::uint8_t port) { return port >= 1 && port <= MaxPorts; }

std::uint16_t Reg(std::uint8_t port, std::uint16_t offset) {
  return static_cast<std::uint16_t>(PortBaseTable[port] + offset);
}

std::uint8_t VectorOfLine(std::uint8_t line) {
  return static_cast<std::uint8_t>(line > 7 ? 0x70 + (line - 8) : line + 8);
}

void Discard(std::uint8_t value) { static_cast<void>(value); }

// Reads and forgets registers whose reading clears pending conditions.
void ReadAndDiscard(std::uint8_t port, std::initializer_list<std::uint16_t> offsets) {
  for (std::uint16_t offset : offsets) Discard(pc::InPort(Reg(port, offset)));
}

std::uint16_t Advance(std::uint16_t index, std::uint16_t size) {
  ++index;
  if (index == size) index = 0;
  return index;
}

// Makes the UART raise a fresh transmit interrupt when the transmit
// interrupt is on and the holding register is empty.
void RearmTransmit(std::uint16_t base) {
  const std::uint8_t ier = pc::InPort(static_cast<std::uint16_t>(base + kIer));
  pc::OutPort(static_cast<std::uint16_t>(base + kIer),
              static_cast<std::uint8_t>(ier & ~kIerTransmit));
  pc::OutPort(static_cast<std::uint16_t>(base + kIer), ier);
}

void ServiceReceived(UartPort& p, std::uint16_t base) {
  const std::uint8_t b = pc::InPort(static_cast<std::uint16_t>(base + kData));
  p.Status = static_cast<std::uint8_t>(p.Status & ~RxEmpty);
  if (!(p.Status & RxFull)) {
    p.RxHead = Advance(p.RxHead, p.RxSize);
    p.RxBuffer[p.RxHead] = b;
    if (p.RxHead == p.RxTail) p.Status |= RxFull;
  }
  RearmTransmit(base);
}

void ServiceModemStatus(UartPort& p, std::uint16_t base) {
  Discard(pc::InPort(static_cast<std::uint16_t>(base + kMsr)));
  const std::uint8_t ier = pc::InPort(static_cast<std::uint16_t>(base + kIer));
  const auto wanted = static_cast<std::uint8_t>((p.Status & TxEmpty) ? (ier & ~kIerTransmit)
                                                                     : (ier | kIerTransmit));
  pc::OutPort(static_cast<std::uint16_t>(base + kIer), wanted);
}

void ServiceTransmit(UartPort& p, std::uint16_t base) {
  if (!(p.Status & TxEmpty)) {
    p.TxTail = Advance(p.TxTail, p.TxSize);
    pc::OutPort(static_cast<std::uint16_t>(base + kData), p.TxBuffer[p.TxTail]);
    if (p.TxTail == p.TxHead) p.Status |= TxEmpty;
  }
  p.Status = static_cast<std::uint8_t>(p.Status & ~TxFull);
  ServiceModemStatus(p, base);
}

// Handles one pending interrupt of a port; false when none was pending.
bool ServicePort(std::uint8_t port) {
  UartPort& p = UartPorts[port];
  const std::uint16_t base = PortBaseTable[port];
  const std::uint8_t iir = pc::InPort(static_cast<std::uint16_t>(base + kIir));
  if (iir & kIirNonePending) return false;
  // Only the identification bits count: a 16550 whose FIFO an earlier
  // program left on sets bits 7-6, and reports a character time-out as 0Ch,
  // which is served like received data (reading the byte ends it).
  switch (iir & kIirIdentification) {
    case kIirLineStatus:
      Discard(pc::InPort(static_cast<std::uint16_t>(base + kLsr)));
      RearmTransmit(base);
      break;
    case kIirReceived: ServiceReceived(p, base); break;
    case kIirThre: ServiceTransmit(p, base); break;
    default: ServiceModemStatus(p, base); break;
  }
  return true;
}

void Unmask(std::uint16_t mask_port, std::uint8_t bit) {
  pc::OutPort(mask_port, static_cast<std::uint8_t>(pc::InPort(mask_port) & ~bit));
}

void Mask(std::uint16_t mask_port, std::uint8_t bit) {
  pc::OutPort(mask_port, static_cast<std::uint8_t>(pc::InPort(mask_port) | bit));
}

bool LineSharedByOtherOpenPort(std::uint8_t port) {
  for (std::uint8_t other = 1; other <= MaxPorts; ++other) {
    if (other != port && UartPorts[other].Open && PortIrqTable[other] == PortIrqTable[port]) {
      return true;
    }
  }
  return false;
}

}  // namespace

void UartInitTables() {
  PortBaseTable = kStandardPortBases;
  PortIrqTable = kStandardPortIrqs;
  SavedVectors.fill(nullptr);
  SavedIer = 0;
  SlaveLine = false;
  UartReset();
}

void UartReset() {
  for (UartPort& p : UartPorts) p = UartPort{};
}

bool UartOpen(std::uint8_t port, std::uint16_t rx_size, std::uint16_t tx_size) {
  SlaveLine = false;
  if (!ValidPort(port) || UartPorts[port].Open) return false;
  pc::Cli();
  SavedIer = pc::InPort(Reg(port, kIer));
  pc::OutPort(Reg(port, kIer), kIerOpen);
  ReadAndDiscard(port, {kMsr, kLsr, kData, kIir});
  const std::uint8_t line = PortIrqTable[port] & 0x0F;
  const std::uint8_t vector = VectorOfLine(line);
  if (line > 7) SlaveLine = true;
  if (pc::GetIntVec(vector) != UartInterruptHandler) {
    SavedVectors[line] = pc::GetIntVec(vector);
    pc::SetIntVec(vector, UartInterruptHandler);
    if (line > 7) {
      Unmask(kMasterMask, kCascadeBit);
      Unmask(kSlaveMask, static_cast<std::uint8_t>(1u << (line - 8)));
    } else {
      Unmask(kMasterMask, static_cast<std::uint8_t>(1u << line));
    }
  }
  pc::OutPort(Reg(port, kMcr), kMcrOpen);
  UartPort& p = UartPorts[port];
  p.RxSize = rx_size;
  p.TxSize = tx_size;
  p.RxBuffer = std::make_unique<std::uint8_t[]>(rx_size);
  p.TxBuffer = std::make_unique<std::uint8_t[]>(tx_size);
  p.Open = true;
  pc::Sti();
  return true;
}

void UartSetLine(std::uint8_t port, std::int32_t rate, std::uint8_t data_bits, char parity,
                 std::uint8_t stop_bits) {
  if (!ValidPort(port) || !UartPorts[port].Open) return;
  pc::Cli();
  if (rate < 300) rate = 300;
  if (rate > 115200) rate = 115200;
  // Rounded to nearest, halves to even.
  const std::int32_t whole = 115200 / rate;
  const std::int32_t twice_left = 115200 % rate * 2;
  const bool up = twice_left > rate || (twice_left == rate && whole % 2 == 1);
  const auto divisor = static_cast<std::uint16_t>(whole + (up ? 1 : 0));
  std::uint8_t parity_code = 0x00;
  switch (parity >= 'a' && parity <= 'z' ? parity - 'a' + 'A' : parity) {
    case 'E': parity_code = kLcrParityEven; break;
    case 'O': parity_code = kLcrParityOdd; break;
    case 'M': parity_code = kLcrParityMark; break;
    case 'S': parity_code = kLcrParitySpace; break;
    default: break;
  }
  const std::uint8_t stop_code = stop_bits == 2 ? kLcrTwoStopBits : 0x00;
  const auto data_code =
      static_cast<std::uint8_t>(data_bits >= 5 && data_bits <= 8 ? data_bits - 5 : 3);
  ReadAndDiscard(port, {kLsr, kData});
  pc::OutPort(Reg(port, kLcr), static_cast<std::uint8_t>(data_code + stop_code + parity_code));
  pc::OutPort(Reg(port, kLcr), static_cast<std::uint8_t>(pc::InPort(Reg(port, kLcr)) | kLcrDlab));
  pc::OutPort(Reg(port, kData), static_cast<std::uint8_t>(divisor));
  pc::OutPort(Reg(port, kIer), static_cast<std::uint8_t>(divisor >> 8));
  pc::OutPort(Reg(port, kLcr), static_cast<std::uint8_t>(pc::InPort(Reg(port, kLcr)) & ~kLcrDlab));
  ReadAndDiscard(port, {kMsr, kLsr, kData, kIir});
  pc::OutPort(Reg(port, kMcr), kMcrOpen);
  UartClearRings(port, 'B');
  pc::OutPort(kMasterCommand, kEndOfInterrupt);
  if (SlaveLine) pc::OutPort(kSlaveCommand, kEndOfInterrupt);
  pc::Sti();
}

void UartInterruptHandler(pc::Registers&) {
  // Every pending event of every open port is served before the controller
  // is told the interrupt has ended.
  bool served = true;
  while (served) {
    served = false;
    for (std::uint8_t port = 1; port <= MaxPorts && !served; ++port) {
      if (UartPorts[port].Open) served = ServicePort(port);
    }
  }
  pc::OutPort(kMasterCommand, kEndOfInterrupt);
  if (SlaveLine) pc::OutPort(kSlaveCommand, kEndOfInterrupt);
}

void UartWriteByte(std::uint8_t port, std::uint8_t b) {
  // A slot that is not open has no ring to write into.
  if (!ValidPort(port) || !UartPorts[port].Open) return;
  UartPort& p = UartPorts[port];
  // The handler makes room; between looks the machine may deliver it.
  while (p.Status & TxFull) pc::Pause();
  pc::Cli();
  const std::uint16_t base = PortBaseTable[port];
  const std::uint16_t head = Advance(p.TxHead, p.TxSize);
  std::uint8_t status = p.Status;
  const bool ring_was_empty = (status & TxEmpty) != 0;
  status = static_cast<std::uint8_t>(status & ~TxEmpty);
  if (head == p.TxTail) status |= TxFull;
  p.TxHead = head;
  p.Status = status;
  p.TxBuffer[head] = b;
  if (ring_was_empty && (pc::InPort(static_cast<std::uint16_t>(base + kLsr)) & kLsrThre)) {
    // The transmitter is idle: nothing else is queued (so the handler has
    // switched the transmit interrupt off, or finds nothing to send when it
    // comes) and the holding register is empty. The byte moves on into it
    // here, as the handler would move it, rather than through an interrupt
    // raised for that alone: it is the next in the ring, and taking it
    // leaves the ring empty again.
    p.TxTail = head;
    p.Status = static_cast<std::uint8_t>((status | TxEmpty) & ~TxFull);
    pc::OutPort(static_cast<std::uint16_t>(base + kData), b);
  } else {
    pc::OutPort(static_cast<std::uint16_t>(base + kIer),
                static_cast<std::uint8_t>(pc::InPort(static_cast<std::uint16_t>(base + kIer)) |
                                          kIerTransmit));
  }
  pc::Sti();
}

std::uint8_t UartReadByte(std::uint8_t port) {
  if (!ValidPort(port) || !UartPorts[port].Open) return 0;
  UartPort& p = UartPorts[port];
  pc::Cli();
  if (p.Status & RxEmpty) {
    pc::Sti();
    return 0;
  }
  p.RxTail = Advance(p.RxTail, p.RxSize);
  const std::uint8_t b = p.RxBuffer[p.RxTail];
  p.Status = static_cast<std::uint8_t>(p.Status & ~RxFull);
  if (p.RxTail == p.RxHead) p.Status |= RxEmpty;
  pc::Sti();
  return b;
}

void UartClearRings(std::uint8_t port, char which) {
  if (!ValidPort(port) || !UartPorts[port].Open) return;
  UartPort& p = UartPorts[port];
  if (which >= 'a' && which <= 'z') which = static_cast<char>(which - 'a' + 'A');
  pc::Cli();
  if (which == 'I' || which == 'B') {
    p.RxHead = p.RxTail = 0;
    p.Status = static_cast<std::uint8_t>((p.Status & ~RxFull) | RxEmpty);
    ReadAndDiscard(port, {kMsr, kLsr, kData, kIir});
  }
  if (which == 'O' || which == 'B') {
    p.TxHead = p.TxTail = 0;
    p.Status = static_cast<std::uint8_t>((p.Status & ~TxFull) | TxEmpty);
    ReadAndDiscard(port, {kIir, kMsr, kLsr});
  }
  pc::Sti();
}

void UartWaitDrained(std::uint8_t port) {
  if (!ValidPort(port) || !UartPorts[port].Open) return;
  const UartPort& p = UartPorts[port];
  for (;;) {
    if ((p.Status & TxEmpty) && !(pc::InPort(Reg(port, kIer)) & kIerTransmit)) return;
    pc::Pause();
  }
}

bool UartCarrier(std::uint8_t port) {
  if (!ValidPort(port)) return false;
  return (pc::InPort(Reg(port, kMsr)) & 0x80) != 0;
}

void UartClose(std::uint8_t port) {
  if (!ValidPort(port) || !UartPorts[port].Open) return;
  pc::Cli();
  pc::OutPort(Reg(port, kIer), SavedIer);
  UartPort& p = UartPorts[port];
  p.Open = false;
  const std::uint8_t line = PortIrqTable[port] & 0x0F;
  if (!LineSharedByOtherOpenPort(port)) {
    if (line > 7) {
      Mask(kSlaveMask, static_cast<std::uint8_t>(1u << (line - 8)));
    } else {
      Mask(kMasterMask, static_cast<std::uint8_t>(1u << line));
    }
    pc::SetIntVec(VectorOfLine(line), SavedVectors[line]);
  }
  ReadAndDiscard(port, {kMsr, kLsr, kData, kIir});
  // The rings go, and with them what they held: a closed slot has nothing
  // waiting, and opening it again starts from empty rings.
  p = UartPort{};
  pc::Sti();
}

void UartCloseAll() {
  for (std::uint8_t port = 1; port <= MaxPorts; ++port) {
    if (UartPorts[port].Open) UartClose(port);
  }
}
