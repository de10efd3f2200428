// The port front: the one place through which the door talks to the caller's
// serial line. It holds the choice of driver and dispatches each byte-level
// operation to the resident FOSSIL driver, the door's own UART driver or the
// resident DigiBoard driver.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

enum CommMethodKind : std::uint8_t { Fossil = 0, Internal = 1, Digi = 3 };

extern std::uint8_t CommMethod;
extern std::uint8_t CommPortNumber;
extern std::uint16_t ReceiveRingSize;
extern std::uint16_t TransmitRingSize;
extern bool CommOpenOk;
extern bool BnuFossil;

// Program-start values: internal UART, port 1, rings of 2048 bytes.
void CommInitFront();

// The built-in table of the four standard ports, COM1 first.
void CommDefaultPorts(std::uint16_t addresses[4], std::uint8_t irqs[4]);
// Hands a port table to the internal driver.
void CommSetPorts(const std::uint16_t addresses[4], const std::uint8_t irqs[4]);

void CommSelectFossil(runtime::Text255& info);
void CommSelectDigi(runtime::Text255& info);
void CommSelectInternal();

void CommOpen(std::uint8_t port);
void CommSetRate(std::int32_t rate_bps);
void CommSendByte(std::uint8_t b);
void CommReceiveByte(std::uint8_t& b);
bool CommCarrier();
bool CommByteWaiting();
void CommPurgeOutput();
void CommDrainOutput();
void CommClose(std::uint8_t port);
