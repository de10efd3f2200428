#include "pc/caller_line.h"

#include "pc/machine.h"

namespace pc {

CallerLine::CallerLine(Machine& machine) : world_(machine.world()) {}

CallerLine::~CallerLine() { HandOver(); }

bool CallerLine::WriteByteToWorld(std::uint8_t b) {
  HandOver();
  const std::size_t room = world_.LineRoom();
  if (room > 0) {
    room_ = std::min(room, kHeldBytes);
    held_bytes_[held_++] = b;
    if (held_ == kHeldBytes) HandOverHeld();
    return true;
  }
  if (world_.LineWrite(&b, 1) == 1) return true;
  // The World may have found the caller gone while trying to send.
  modem_asks_left_ = 0;
  return false;
}

void CallerLine::HandOverHeld() {
  // The World said it would take all of them.
  world_.LineWrite(held_bytes_.data(), held_);
  held_ = 0;
  room_ = 0;
}

void CallerLine::Claim(const void* device) {
  holder_ = device;
  modem_asks_left_ = 0;
}

std::uint8_t CallerLine::AskModemLines() {
  bool cts = false;
  bool carrier = false;
  modem_asks_left_ = world_.LineModemStatus(cts, carrier);
  modem_lines_ = static_cast<std::uint8_t>((cts ? kCtsLine : 0) | (carrier ? kCarrierLine : 0));
  return modem_lines_;
}

bool CallerLine::InputReady() {
  if (position_ < length_) return true;
  // A loop that keeps asking while nothing comes would make a system call
  // each time: after an empty answer, ask again only once the program has
  // waited or has asked a number of times.
  if (empty_asks_left_ > 0) {
    --empty_asks_left_;
    return false;
  }
  position_ = 0;
  length_ = world_.LineRead(buffer_.data(), buffer_.size());
  if (length_ == 0) {
    // Nothing came: the World may have found the line closed.
    modem_asks_left_ = 0;
    empty_asks_left_ = kAsksPerRead - 1;
    return false;
  }
  return true;
}

std::uint8_t CallerLine::TakeByte() {
  if (position_ >= length_) return 0;
  return buffer_[position_++];
}

void CallerLine::DiscardInput() {
  position_ = 0;
  length_ = 0;
}

void CallerLine::SetRate(std::int32_t rate_bps) {
  if (rate_bps == rate_bps_) return;
  HandOver();  // what was written before goes at the old rate
  rate_bps_ = rate_bps;
  modem_asks_left_ = 0;
  world_.LineSetRate(rate_bps);
}

void CallerLine::SetModemControl(bool dtr, bool rts) {
  const int state = (dtr ? 1 : 0) | (rts ? 2 : 0);
  if (state == modem_control_) return;
  HandOver();
  modem_control_ = state;
  modem_asks_left_ = 0;
  world_.LineSetModemControl(dtr, rts);
}

}  // namespace pc
