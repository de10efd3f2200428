// The caller's line as the machine's serial devices share it: one modem
// cable, plugged into whichever device last took it (a UART that raised
// DTR, or the resident INT 14h driver when its port was opened). Bytes from
// the World are read in chunks into a buffer here, the only one they pass
// through, and handed out one at a time. Bytes written go to the World as
// they come; it holds them in the line's own buffer until its next flush.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/machine.h"
#include "pc/observer.h"
#include "pc/world.h"

namespace pc {

class CallerLine {
 public:
  static constexpr std::size_t kBufferBytes = 4096;
  // While the buffer is empty and the program does not wait, the World is
  // asked for more once in this many asks, and at the first ask after every
  // wait (every World alike: tests take this path as the program does).
  // The measure is the program's own asks, not a clock: a FOSSIL status
  // call asks twice for every byte a display file sends, so a byte that
  // arrives while one plays is seen within about 500 bytes of it, a few
  // microseconds of the door's work, and the line is read once for them.
  static constexpr int kAsksPerRead = 1024;

  explicit CallerLine(Machine& machine);
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // The device the line is plugged into. Devices that do not hold it see no
  // carrier, receive nothing and send into nothing.
  void Claim(const void* device);
  bool HeldBy(const void* device) const { return holder_ == device; }
  // Told of every byte and every change of the line from now on, or null.
  void SetObserver(MachineObserver* observer) { observer_ = observer; }

  // True when a received byte waits here; asks the World when none does.
  // Asked for every byte a display file sends (the status call of a FOSSIL
  // driver): the answers that need no World are given inline.
  bool InputReady() {
    if (position_ < length_) return true;
    if (empty_asks_left_ > 0) [[likely]] {
      --empty_asks_left_;
      return false;
    }
    return ReadFromWorld();
  }
  std::uint8_t TakeByte();
  std::uint8_t PeekByte() const { return position_ < length_ ? buffer_[position_] : 0; }
  std::size_t Buffered() const { return length_ - position_; }
  void DiscardInput();

  // True when the line took the byte.
  bool WriteByte(std::uint8_t b) {
    // Handed over from a member: a byte on the caller's stack would need
    // the stack guard in every register handler that sends one.
    byte_out_ = b;
    if (world_.LineWrite(&byte_out_, 1) != 1) return false;
    ++bytes_written_;
    if (observer_ != nullptr) [[unlikely]]
      observer_->LineSent(b);
    return true;
  }
  // Bytes the line has taken so far.
  std::uint64_t BytesWritten() const { return bytes_written_; }
  // True when the line took the byte, at once or once what it held had
  // gone out.
  bool WriteByteOrFlush(std::uint8_t b) {
    if (WriteByte(b)) return true;
    Flush();
    return WriteByte(b);
  }
  void Flush() { world_.LineFlush(); }

  bool Carrier() {
    const bool carrier = world_.LineCarrier();
    if (observer_ != nullptr) [[unlikely]]
      SeeCarrier(carrier);
    return carrier;
  }
  // CTS and carrier, as the bits of a UART's modem status register
  // (kCtsLine, kCarrierLine).
  static constexpr std::uint8_t kCtsLine = 0b0001'0000;
  static constexpr std::uint8_t kCarrierLine = 0b1000'0000;
  std::uint8_t ModemLines() {
    // Asked into members, for the reason WriteByte hands over from one.
    world_.LineModemStatus(cts_, carrier_);
    if (observer_ != nullptr) [[unlikely]]
      SeeModemLines();
    return static_cast<std::uint8_t>((cts_ ? kCtsLine : 0) | (carrier_ ? kCarrierLine : 0));
  }
  // The machine has waited: the next ask goes to the World.
  void Waited() { empty_asks_left_ = 0; }
  void SetRate(std::int32_t rate_bps);
  void SetModemControl(bool dtr, bool rts);

 private:
  // Asks the World for what has arrived.
  bool ReadFromWorld();
  // Tells the observer of carrier and CTS when they are new to it.
  void SeeCarrier(bool carrier);
  void SeeModemLines();

  World& world_;
  const void* holder_ = nullptr;
  std::array<std::uint8_t, kBufferBytes> buffer_{};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  // Asks that answer "nothing" without asking the World, after it had
  // nothing; a wait ends them.
  int empty_asks_left_ = 0;
  std::int32_t rate_bps_ = -1;
  int modem_control_ = -1;
  std::uint64_t bytes_written_ = 0;
  std::uint8_t byte_out_ = 0;
  bool cts_ = false;
  bool carrier_ = false;
  MachineObserver* observer_ = nullptr;
  // Carrier and CTS as the observer was last told them (-1: not yet).
  int seen_carrier_ = -1;
  int seen_cts_ = -1;
};

}  // namespace pc
