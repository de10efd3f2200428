// What a machine tells whoever watches its edges (the host's trace): port
// accesses, INT 14h calls, and the caller's line as the serial devices see
// it. The machine calls an observer only while one is set; without one each
// of these points costs a test of a null pointer and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

struct Registers;

class MachineObserver {
 public:
  virtual ~MachineObserver() = default;

  // A write of value to port, told as it is made; a read of port that
  // answered value, told when it has its answer (what the read set off, a
  // wait or an interrupt handler's own accesses, is told before it).
  virtual void PortRead(std::uint16_t port, std::uint8_t value) = 0;
  virtual void PortWritten(std::uint16_t port, std::uint8_t value) = 0;
  // An INT 14h call, with the registers it was made with and those it
  // returned; told when it returns.
  virtual void Int14Called(const Registers& entry, const Registers& result) = 0;

  // The caller's line: a byte the line took for the caller, a byte of the
  // caller's handed to a device, bytes received and thrown away unread.
  virtual void LineSent(std::uint8_t byte) = 0;
  virtual void LineReceived(std::uint8_t byte) = 0;
  virtual void LineInputDiscarded(std::size_t count) = 0;
  // Carrier or CTS as a device first reads it, and whenever it reads it
  // changed.
  virtual void LineCarrierSeen(bool up) = 0;
  virtual void LineCtsSeen(bool up) = 0;
  // The rate and the modem control lines the devices set.
  virtual void LineRateSet(std::int32_t rate_bps) = 0;
  virtual void LineModemControlSet(bool dtr, bool rts) = 0;

  // The machine is about to wait in the World: what is held may be written.
  virtual void Waiting() = 0;
};

}  // namespace pc
