/*
 * Bytes come from the World in chunks: InputReady refills the buffer once it is used up, and
 * TakeByte hands them out singly. The observer hears of a byte when it is taken. Line states are
 * remembered so that repeats are dropped.
 */
#include "pc/caller_line.h"

#include "pc/machine.h"

namespace pc {

CallerLine::CallerLine(Machine& machine) : world_(machine.world()) {}

void CallerLine::Claim(const void* device) { holder_ = device; }

bool CallerLine::ReadFromWorld() {
  position_ = 0;
  length_ = world_.LineRead(buffer_.data(), buffer_.size());
  // The next 1023 asks answer false and the 1024th reads again, unless Waited clears the count.
  if (length_ == 0) empty_asks_left_ = kAsksPerRead - 1;
  return length_ > 0;
}

std::uint8_t CallerLine::TakeByte() {
  if (position_ >= length_) return 0;
  const std::uint8_t b = buffer_[position_++];
  if (observer_ != nullptr) [[unlikely]]
    observer_->LineReceived(b);
  return b;
}

void CallerLine::DiscardInput() {
  if (observer_ != nullptr && position_ < length_)
    observer_->LineInputDiscarded(length_ - position_);
  position_ = 0;
  length_ = 0;
}

void CallerLine::SetRate(std::int32_t rate_bps) {
  if (rate_bps == rate_bps_) return;
  rate_bps_ = rate_bps;
  world_.LineSetRate(rate_bps);
  if (observer_ != nullptr) observer_->LineRateSet(rate_bps);
}

void CallerLine::SetModemControl(bool dtr, bool rts) {
  // States are 0 to 3 and the member starts at -1, so even a first call with both off reaches the
  // World.
  const int state = (dtr ? 1 : 0) | (rts ? 2 : 0);
  if (state == modem_control_) return;
  modem_control_ = state;
  world_.LineSetModemControl(dtr, rts);
  if (observer_ != nullptr) observer_->LineModemControlSet(dtr, rts);
}

void CallerLine::SeeCarrier(bool carrier) {
  if (seen_carrier_ == static_cast<int>(carrier)) return;
  seen_carrier_ = carrier ? 1 : 0;
  // Carrier and ModemLines test the observer for null before coming here.
  observer_->LineCarrierSeen(carrier);
}

void CallerLine::SeeModemLines() {
  SeeCarrier(carrier_);
  if (seen_cts_ == static_cast<int>(cts_)) return;
  seen_cts_ = cts_ ? 1 : 0;
  observer_->LineCtsSeen(cts_);
}

}  // namespace pc
