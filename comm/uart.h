// The door's own interrupt-driven driver for 8250/16450/16550 serial ports.
// It programs the UART registers directly, hooks the port's interrupt line at
// the 8259 controllers and keeps one receive ring and one transmit ring per
// open port. Ports are numbered 1 to MaxPorts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/machine.h"

inline constexpr std::uint8_t MaxPorts = 4;

// Ring states of a port slot.
enum UartStatus : std::uint8_t { RxEmpty = 0x01, RxFull = 0x02, TxEmpty = 0x04, TxFull = 0x08 };

struct UartPort {
  bool Open = false;
  std::unique_ptr<std::uint8_t[]> RxBuffer;
  std::unique_ptr<std::uint8_t[]> TxBuffer;
  std::uint16_t RxHead = 0;
  std::uint16_t TxHead = 0;
  std::uint16_t RxTail = 0;
  std::uint16_t TxTail = 0;
  std::uint16_t RxSize = 0;
  std::uint16_t TxSize = 0;
  std::uint8_t Status = RxEmpty | TxEmpty;
};

// The PC's standard COM1-COM4: where their UARTs answer and the interrupt
// line each one uses (COM3 and COM4 share COM1's and COM2's).
inline constexpr std::array<std::uint16_t, MaxPorts + 1> kStandardPortBases{0, 0x3F8, 0x2F8, 0x3E8,
                                                                            0x2E8};
inline constexpr std::array<std::uint8_t, MaxPorts + 1> kStandardPortIrqs{0, 4, 3, 4, 3};

// Index 0 is unused: the tables are indexed by port number 1 to MaxPorts.
extern std::array<std::uint16_t, MaxPorts + 1> PortBaseTable;
extern std::array<std::uint8_t, MaxPorts + 1> PortIrqTable;
extern std::array<UartPort, MaxPorts + 1> UartPorts;
extern std::array<pc::InterruptVector, 16> SavedVectors;
extern std::uint8_t SavedIer;
extern bool SlaveLine;

// Program start: the standard port table and four closed slots.
void UartInitTables();
// Four closed slots with empty rings.
void UartReset();

bool UartOpen(std::uint8_t port, std::uint16_t rx_size, std::uint16_t tx_size);
void UartSetLine(std::uint8_t port, std::int32_t rate, std::uint8_t data_bits, char parity,
                 std::uint8_t stop_bits);
void UartWriteByte(std::uint8_t port, std::uint8_t b);
std::uint8_t UartReadByte(std::uint8_t port);
// Room left in the receive ring; 0 for a slot that is not open.
inline std::uint16_t UartReceiveFree(std::uint8_t port) {
  if (port < 1 || port > MaxPorts || !UartPorts[port].Open) return 0;
  const UartPort& p = UartPorts[port];
  if (p.Status & RxFull) return 0;
  if (p.RxHead >= p.RxTail) return static_cast<std::uint16_t>(p.RxSize - (p.RxHead - p.RxTail));
  return static_cast<std::uint16_t>(p.RxTail - p.RxHead);
}
void UartClearRings(std::uint8_t port, char which);
void UartWaitDrained(std::uint8_t port);
// CTS off in the modem status register (offset 6, bit 4).
inline bool UartCtsOff(std::uint8_t port) {
  if (port < 1 || port > MaxPorts) return false;
  return (pc::InPort(static_cast<std::uint16_t>(PortBaseTable[port] + 6)) & 0x10) == 0;
}
// The transmit holding register not empty in the line status register
// (offset 5, bit 5).
inline bool UartTransmitterBusy(std::uint8_t port) {
  if (port < 1 || port > MaxPorts) return false;
  return (pc::InPort(static_cast<std::uint16_t>(PortBaseTable[port] + 5)) & 0x20) == 0;
}
bool UartCarrier(std::uint8_t port);
void UartClose(std::uint8_t port);
void UartCloseAll();
// Installed on the interrupt line of every open port.
void UartInterruptHandler(pc::Registers& regs);
