#include "comm/fossil.h"

#include "pc/machine.h"

std::uint16_t FossilPortIndex = 0;
std::array<std::uint8_t, 19> FossilInfo{};

namespace {

constexpr std::uint16_t kSignature = 0x1954;
constexpr std::uint16_t kBnuMarker = 0x69DC;
// 8 data bits, 1 stop bit, no parity.
constexpr std::uint8_t kLineFormat = 0x03;
// Longest identification taken from the driver.
constexpr std::size_t kIdentificationMax = 62;

pc::Registers Call(std::uint8_t function, std::uint8_t al = 0) {
  pc::Registers r;
  r.set_ah(function);
  r.set_al(al);
  r.dx = FossilPortIndex;
  pc::Intr(0x14, r);
  return r;
}

// The interface's own codes end at 38400 (20h); the codes of 300, 600 and
// 1200 bit/s mean just that to a FOSSIL driver, so a faster rate is set as
// 38400, the fastest it can be asked for, never as a crawl.
constexpr std::uint8_t kFastestStandardCode = 0x20;

std::uint8_t StandardRateCode(std::int32_t rate) {
  if (rate > 38400) return kFastestStandardCode;
  switch (rate) {
    case 300: return 0x40;
    case 600: return 0x60;
    case 1200: return 0x80;
    case 2400: return 0xA0;
    case 4800: return 0xC0;
    case 9600: return 0xE0;
    default: break;
  }
  if (rate >= 9601 && rate <= 19200) return 0x00;
  if (rate >= 19201 && rate <= 38400) return 0x20;
  return 0x00;
}

// BNU reads the codes of 600 and 1200 bit/s as 57600 and 115200 when BX and
// CX carry its marker.
std::uint8_t BnuRateCode(std::int32_t rate) {
  if (rate > 57600) return 0x80;
  if (rate >= 38401) return 0x60;
  switch (rate) {
    case 300: return 0x40;
    case 600: return 0x60;
    case 1200: return 0x80;
    case 2400: return 0xA0;
    case 4800: return 0xC0;
    case 9600: return 0xE0;
    default: break;
  }
  if (rate >= 19201 && rate <= 38400) return 0x20;
  return 0x00;
}

std::uint16_t InfoWord(std::size_t at) {
  return static_cast<std::uint16_t>(FossilInfo[at] | (FossilInfo[at + 1] << 8));
}

}  // namespace

void FossilSendByte(std::uint8_t b) { Call(0x01, b); }

bool FossilByteWaiting() { return (Call(0x03).ah() & 0x01) != 0; }

bool FossilCarrier() { return (Call(0x03).al() & 0x80) != 0; }

bool FossilReceiveByte(std::uint8_t& b) {
  b = 0;
  if (!FossilByteWaiting()) return false;
  b = Call(0x02).al();
  return true;
}

bool FossilInit() {
  pc::Registers r;
  r.set_ah(0x04);
  r.bx = 0;  // no Ctrl-C flag
  r.dx = FossilPortIndex;
  pc::Intr(0x14, r);
  return r.ax == kSignature;
}

void FossilDeinit() { Call(0x05); }

void FossilDrainOutput() { Call(0x08); }

void FossilPurgeOutput() { Call(0x09); }

void FossilSetRate(std::int32_t rate) {
  Call(0x00, static_cast<std::uint8_t>(StandardRateCode(rate) + kLineFormat));
}

void FossilSetRateBnu(std::int32_t rate) {
  pc::Registers r;
  r.set_ah(0x00);
  r.set_al(static_cast<std::uint8_t>(BnuRateCode(rate) + kLineFormat));
  if (rate > 38400) {
    r.bx = kBnuMarker;
    r.cx = kBnuMarker;
  }
  r.dx = FossilPortIndex;
  pc::Intr(0x14, r);
}

void FossilReadInfo() {
  const pc::FarPointer buffer = pc::FarAddressOf(FossilInfo.data(), FossilInfo.size());
  pc::Registers r;
  r.set_ah(0x1B);
  r.cx = static_cast<std::uint16_t>(FossilInfo.size());
  r.es = buffer.segment;
  r.di = buffer.offset;
  r.dx = FossilPortIndex;
  pc::Intr(0x14, r);
}

void FossilDriverInfo(std::uint16_t& in_size, std::uint16_t& in_free, std::uint16_t& out_size,
                      std::uint16_t& out_free, runtime::Text255& text) {
  FossilReadInfo();
  in_size = InfoWord(8);
  in_free = InfoWord(10);
  out_size = InfoWord(12);
  out_free = InfoWord(14);
  const std::uint16_t offset = InfoWord(4);
  const std::uint16_t segment = InfoWord(6);
  auto at = [&](std::size_t i) {
    return pc::PeekByte(segment, static_cast<std::uint16_t>(offset + i));
  };
  // The terminating zero byte is counted in, up to 62 bytes in all.
  std::size_t n = 1;
  while (n < kIdentificationMax && at(n - 1) != 0) ++n;
  text.clear();
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(at(i));
}
