#include "pc/int14_fossil.h"

#include <algorithm>

#include "pc/caller_line.h"

namespace pc {

namespace {

// How long one pass of a waiting function sleeps before it looks at the
// carrier again.
constexpr std::int64_t kWaitPassUs = 20'000;

constexpr std::int32_t kStandardRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

}  // namespace

Int14Fossil::Int14Fossil(Machine& machine, CallerLine& line, const std::string& identification)
    : machine_(machine),
      line_(line),
      identification_(identification.begin(), identification.end()) {
  identification_.push_back(0);
  identification_at_ = machine_.far_memory().Map(identification_.data(), identification_.size());
}

Int14Fossil::~Int14Fossil() { machine_.far_memory().Unmap(identification_.data()); }

// Asked for every byte a display file sends (function 03h before it, 01h
// with it), so it asks the line only what the bits need: carrier, not CTS.
inline std::uint16_t Int14Fossil::Status() {
  std::uint8_t ah = line_.InputReady() ? 0b0000'0001 : 0;
  if (!output_refused_) ah |= 0b0110'0000;
  std::uint8_t al = 0b0000'1000;  // always set by the interface
  if (line_.Carrier()) al |= CallerLine::kCarrierLine;
  return static_cast<std::uint16_t>((ah << 8) | al);
}

void Int14Fossil::SetRate(const Registers& r) {
  rate_code_ = r.al() & 0b1110'0000;
  const int code = rate_code_ >> 5;
  std::int32_t rate = kStandardRates[code];
  // The BNU driver's fast rates: the marker in BX and CX turns the codes of
  // 600 and 1200 bit/s into 57600 and 115200.
  if (r.bx == kBnuMarker && r.cx == kBnuMarker) {
    if (code == 0b011) rate = 57600;
    if (code == 0b100) rate = 115200;
  }
  line_.SetRate(rate);
}

inline void Int14Fossil::TransmitWaiting(std::uint8_t b) {
  // The line nearly always has room: it holds what the caller has not
  // taken yet.
  if (line_.WriteByte(b)) [[likely]] {
    output_refused_ = false;
    return;
  }
  TransmitWhenRoom(b);
}

void Int14Fossil::TransmitWhenRoom(std::uint8_t b) {
  // Waits for room as long as someone is there to make it; once carrier is
  // gone the byte is dropped.
  while (!line_.WriteByteOrFlush(b)) {
    if (!line_.Carrier()) return;
    // Until the line takes bytes again: a caller who has stopped reading
    // costs one wake a second.
    machine_.WaitForEvent(kPauseUs);
  }
  output_refused_ = false;
}

void Int14Fossil::ReceiveWaiting(Registers& r) {
  while (!line_.InputReady()) {
    if (!line_.Carrier()) {
      r.ax = 0x8000;  // time-out: nobody will send
      return;
    }
    machine_.WaitForEvent(kWaitPassUs);
  }
  r.ax = line_.TakeByte();
}

void Int14Fossil::WriteInfo(Registers& r) {
  std::uint8_t record[kRecordSize] = {};
  auto put_word = [&record](int at, std::uint16_t v) {
    record[at] = static_cast<std::uint8_t>(v);
    record[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put_word(0, kRecordSize);
  record[2] = 5;  // interface revision
  record[3] = 1;  // driver revision
  put_word(4, identification_at_.offset);
  put_word(6, identification_at_.segment);
  const auto in_size = static_cast<std::uint16_t>(CallerLine::kBufferBytes);
  put_word(8, in_size);
  put_word(10, static_cast<std::uint16_t>(in_size - line_.Buffered()));
  put_word(12, kOutputBufferBytes);
  put_word(14, output_refused_ ? 0 : kOutputBufferBytes);
  record[16] = 80;  // screen width and height
  record[17] = 25;
  record[18] = static_cast<std::uint8_t>(rate_code_ | 0b011);
  const std::uint16_t count = std::min<std::uint16_t>(r.cx, kRecordSize);
  for (std::uint16_t i = 0; i < count; ++i) {
    machine_.far_memory().WriteByte(r.es, static_cast<std::uint16_t>(r.di + i), record[i]);
  }
  r.ax = count;
}

void Int14Fossil::Call(Registers& r) {
  // Status and transmit first: a display file calls them for every byte.
  if (r.dx < kPorts) [[likely]] {
    if (r.ah() == 0x03) {
      r.ax = Status();
      return;
    }
    if (r.ah() == 0x01) {
      TransmitWaiting(r.al());
      r.ax = Status();
      return;
    }
  }
  CallOther(r);
}

void Int14Fossil::CallOther(Registers& r) {
  const bool port_ok = r.dx < kPorts;
  if (!port_ok && r.ah() != 0x1B) return;
  switch (r.ah()) {
    case 0x00:
      SetRate(r);
      r.ax = Status();
      break;
    case 0x02: ReceiveWaiting(r); break;
    case 0x04:
      line_.Claim(this);
      line_.SetModemControl(true, true);
      r.ax = kSignature;
      r.set_bl(0x1B);
      r.set_bh(5);
      break;
    case 0x05: break;  // the port is let go; DTR stays as it is
    case 0x06: line_.SetModemControl(r.al() != 0, true); break;
    case 0x08: line_.Flush(); break;
    case 0x09: break;  // nothing is held here: every byte sent is the line's already
    case 0x0A: line_.DiscardInput(); break;
    case 0x0B:
      if (line_.WriteByte(r.al())) {
        output_refused_ = false;
        r.ax = 1;
      } else {
        output_refused_ = true;
        r.ax = 0;
      }
      break;
    case 0x0C:  // peek: the byte stays where it is
      r.ax = line_.InputReady() ? line_.PeekByte() : 0xFFFF;
      break;
    case 0x1B: WriteInfo(r); break;
    default: break;
  }
}

}  // namespace pc
