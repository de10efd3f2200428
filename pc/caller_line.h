// The caller's line as the machine's serial devices share it: one modem
// cable, plugged into whichever device last took it (a UART that raised
// DTR, or the resident INT 14h driver when its port was opened). Bytes from
// the World are read in chunks into a buffer here and handed out one at a
// time; bytes written go straight to the World, which buffers them.
#pragma once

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

  explicit CallerLine(Machine& machine);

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
    if (world_.LineWrite(&b, 1) == 1) return true;
    // The World may have found the caller gone while trying to send.
    modem_asks_left_ = 0;
    return false;
  }
  void Flush() {
    modem_asks_left_ = 0;
    world_.LineFlush();
  }

  bool Carrier() { return world_.LineCarrier(); }
  bool Cts() { return world_.LineCts(); }
  // CTS and carrier. The World's answer is kept for as many asks as it says
  // it holds, and never past a wait or anything else done on the line.
  void ModemStatus(bool& cts, bool& carrier) {
    if (modem_asks_left_ > 0 && machine_.WaitCount() == modem_at_wait_) {
      --modem_asks_left_;
      cts = cts_;
      carrier = carrier_;
      return;
    }
    AskModemStatus(cts, carrier);
  }
  void SetRate(std::int32_t rate_bps);
  void SetModemControl(bool dtr, bool rts);

 private:
  void AskModemStatus(bool& cts, bool& carrier);

  Machine& machine_;
  World& world_;
  const void* holder_ = nullptr;
  std::array<std::uint8_t, kBufferBytes> buffer_{};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool polled_once_ = false;
  std::uint64_t empty_at_wait_ = 0;
  int asks_since_empty_ = 0;
  std::int32_t rate_bps_ = -1;
  int modem_control_ = -1;
  // The World's last modem status answer and how many more asks it holds
  // for, within the wait it was given in.
  bool cts_ = false;
  bool carrier_ = false;
  int modem_asks_left_ = 0;
  std::uint64_t modem_at_wait_ = 0;
};

}  // namespace pc
