/*
 * Refills the shared input buffer and passes rate and modem control on to the World only when they
 * change.
 */
#include "pc/caller_line.h"

#include "pc/machine.h"

namespace pc {

CallerLine::CallerLine(Machine& machine) : world_(machine.world()) {}

void CallerLine::Claim(const void* device) { holder_ = device; }

bool CallerLine::ReadFromWorld() {
  position_ = 0;
  length_ = world_.LineRead(buffer_.data(), buffer_.size());
  // The next 63 asks are answered without the World, unless a wait clears the count first.
  if (length_ == 0) empty_asks_left_ = kAsksPerRead - 1;
  return length_ > 0;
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
  rate_bps_ = rate_bps;
  world_.LineSetRate(rate_bps);
}

void CallerLine::SetModemControl(bool dtr, bool rts) {
  // DTR alone gives 1, both give 3; the initial -1 matches neither, so the first call goes
  // through.
  const int state = (dtr ? 1 : 0) | (rts ? 2 : 0);
  if (state == modem_control_) return;
  modem_control_ = state;
  world_.LineSetModemControl(dtr, rts);
}

}  // namespace pc
