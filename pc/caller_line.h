// The caller's line as the machine's serial devices share it: one modem
// cable, plugged into whichever device last took it (a UART that raised
// DTR, or the resident INT 14h driver when its port was opened). Bytes from
// the World are read in chunks into a buffer here and handed out one at a
// time. Bytes written are held here, as many as the World says it will
// take whatever happens meanwhile, and handed to it in one call when the
// hold is full, before every wait, before a rate or modem-control change,
// when the line is flushed and when it goes; a World that cannot say gets
// each byte as it comes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/machine.h"
#include "pc/world.h"

namespace pc {

class CallerLine {
 public:
  static constexpr std::size_t kBufferBytes = 4096;
  // While the buffer is empty and the program does not wait, the World is
  // asked for more once in this many asks.
  static constexpr int kAsksPerRead = 64;

  // Bytes held back from the World at most.
  static constexpr std::size_t kHeldBytes = 256;

  explicit CallerLine(Machine& machine);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // The device the line is plugged into. Devices that do not hold it see no
  // carrier, receive nothing and send into nothing.
  void Claim(const void* device);
  bool HeldBy(const void* device) const { return holder_ == device; }

  // True when a received byte waits here; asks the World when none does.
  bool InputReady();
  std::uint8_t TakeByte();
  std::uint8_t PeekByte() const { return position_ < length_ ? buffer_[position_] : 0; }
  std::size_t Buffered() const { return length_ - position_; }
  void DiscardInput();

  // True when the line took the byte.
  bool WriteByte(std::uint8_t b) {
    if (held_ < room_) {
      held_bytes_[held_++] = b;
      if (held_ == kHeldBytes) HandOverHeld();
      return true;
    }
    return WriteByteToWorld(b);
  }
  // True when the line took the byte, at once or once what it held had
  // gone to the World.
  bool WriteByteOrFlush(std::uint8_t b) {
    if (WriteByte(b)) return true;
    Flush();
    return WriteByte(b);
  }
  // Hands the bytes held here to the World.
  void HandOver() {
    if (held_ > 0) HandOverHeld();
  }
  void Flush() {
    HandOver();
    modem_asks_left_ = 0;
    world_.LineFlush();
  }

  bool Carrier() { return world_.LineCarrier(); }
  // CTS and carrier, as the bits of a UART's modem status register
  // (kCtsLine, kCarrierLine). The World's answer is kept for as many asks as
  // it says it holds, and never past a wait or anything else done on the
  // line.
  static constexpr std::uint8_t kCtsLine = 0b0001'0000;
  static constexpr std::uint8_t kCarrierLine = 0b1000'0000;
  std::uint8_t ModemLines() {
    if (modem_asks_left_ > 0) {
      --modem_asks_left_;
      return modem_lines_;
    }
    return AskModemLines();
  }
  // The machine has waited: what the World said before may have changed.
  void Waited() {
    modem_asks_left_ = 0;
    empty_asks_left_ = 0;
  }
  void SetRate(std::int32_t rate_bps);
  void SetModemControl(bool dtr, bool rts);

 private:
  std::uint8_t AskModemLines();
  bool WriteByteToWorld(std::uint8_t b);
  void HandOverHeld();

  World& world_;
  const void* holder_ = nullptr;
  std::array<std::uint8_t, kBufferBytes> buffer_{};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  // Bytes written and not yet handed to the World, and how many may be
  // held in all before the World is asked again.
  std::array<std::uint8_t, kHeldBytes> held_bytes_{};
  std::size_t held_ = 0;
  std::size_t room_ = 0;
  // Asks that answer "nothing" without asking the World, after it had
  // nothing; a wait ends them.
  int empty_asks_left_ = 0;
  std::int32_t rate_bps_ = -1;
  int modem_control_ = -1;
  // The World's last modem status answer and how many more asks it holds
  // for; a wait ends them.
  std::uint8_t modem_lines_ = 0;
  int modem_asks_left_ = 0;
};

}  // namespace pc
