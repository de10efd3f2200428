/*
 * Drives a serial port through software interrupt 14h: each request puts a function number in AH
 * and DigiPortIndex in DX, and reads the answer from the registers. The modem lines found by
 * DigiOpen are kept in DigiDtr and DigiRts, and DigiSetLine writes them back once new line
 * settings are accepted. Sending a byte or asking for carrier also refreshes DigiTransmitReady, so
 * that flag is only as recent as the last of those calls.
 */
#include "comm/digi.h"

#include <string>

#include "pc/machine.h"

std::uint16_t DigiPortIndex = 0;
bool DigiTransmitReady = false;
bool DigiDtr = false;
bool DigiRts = false;
const std::array<runtime::ShortText<6>, 5> DigiAdapterNames{"COM/Xi", "MC/Xi", "PC/Xe", "PC/Xi",
                                                            "PC/Xm"};

namespace {

constexpr std::uint8_t kRefused = 0xFF;
// Longest driver name taken.
constexpr std::size_t kNameMax = 8;

pc::Registers Call(std::uint8_t function, std::uint8_t al = 0) {
  pc::Registers r;
  r.set_ah(function);
  r.set_al(al);
  r.dx = DigiPortIndex;
  pc::Intr(0x14, r);
  return r;
}

std::uint8_t ParityCode(char parity) {
  switch (parity) {
    case 'O': return 1;
    case 'E': return 2;
    default: return 0;
  }
}

// 5 to 8 data bits become 0 to 3; a count outside that range is treated as 8.
std::uint8_t DataBitsCode(std::uint8_t data_bits) {
  return data_bits >= 5 && data_bits <= 8 ? static_cast<std::uint8_t>(data_bits - 5) : 3;
}

runtime::Text255 Decimal(std::uint16_t n) { return runtime::Text255(std::to_string(n)); }

}  // namespace

bool DigiOpen() {
  // Only this first request decides the result; the steps after it run even when it is refused.
  const bool ok = Call(0x0C).ah() != kRefused;
  pc::Registers r;
  r.set_ah(0xF4);
  r.set_al(0x00);
  r.dx = DigiPortIndex;
  pc::Intr(0x14, r);
  const pc::Registers modem = Call(0x05, 0x00);
  DigiDtr = (modem.bl() & 0x01) != 0;
  DigiRts = (modem.bl() & 0x02) != 0;
  DigiTransmitReady = false;
  return ok;
}

bool DigiClose() { return true; }

// Reads the same status as DigiCarrier but leaves DigiTransmitReady as it was.
bool DigiByteWaiting() { return (Call(0x03).ah() & 0x01) != 0; }

bool DigiCarrier() {
  const pc::Registers r = Call(0x03);
  DigiTransmitReady = (r.ah() & 0x20) != 0;
  return (r.al() & 0x80) != 0;
}

void DigiSendByte(std::uint8_t b) { DigiTransmitReady = (Call(0x01, b).ah() & 0x20) != 0; }

// On false, b is 0. The receive request is made only once the status shows a byte waiting.
bool DigiReceiveByte(std::uint8_t& b) {
  b = 0;
  if (!DigiByteWaiting()) return false;
  const pc::Registers r = Call(0x02);
  // Time-out, framing, parity or overrun: the byte is not taken.
  if ((r.ah() & 0x8E) != 0) return false;
  b = r.al();
  return true;
}

bool DigiSetLine(std::int32_t rate, std::uint8_t data_bits, char parity, std::uint8_t stop_bits) {
  pc::Registers r;
  r.set_ah(0x04);
  r.set_al(0x00);  // no break
  r.set_bh(ParityCode(parity));
  r.set_bl(stop_bits == 2 ? 1 : 0);
  r.set_ch(DataBitsCode(data_bits));
  r.set_cl(DigiRateCode(rate));
  r.dx = DigiPortIndex;
  pc::Intr(0x14, r);
  if (r.ah() == kRefused) return false;
  DigiRestoreModemControl();
  return true;
}

void DigiRestoreModemControl() {
  pc::Registers r;
  r.set_ah(0x05);
  r.set_al(0x01);
  // DTR weighs 1 and RTS 2, so both raised gives 3.
  r.set_bl(static_cast<std::uint8_t>((DigiDtr ? 0x01 : 0) + (DigiRts ? 0x02 : 0)));
  r.dx = DigiPortIndex;
  pc::Intr(0x14, r);
}

void DigiAfterSetLine() { Call(0x09); }

void DigiFlush() { Call(0x11); }

std::uint8_t DigiRateCode(std::int32_t rate) {
  if (rate > 76800) return 0x0C;
  // Tested before the ranges below: 57601 gives 0Bh, while 57600 falls through to 0Ah. A rate
  // under 4801 must match a case exactly, so 2000 ends at 00h.
  if (rate >= 57601) return 0x0B;
  switch (rate) {
    case 300: return 0x02;
    case 600: return 0x03;
    case 1200: return 0x04;
    case 1800: return 0x11;
    case 2400: return 0x05;
    case 4800: return 0x06;
    default: break;
  }
  if (rate >= 4801 && rate <= 9600) return 0x07;
  if (rate >= 9601 && rate <= 19200) return 0x08;
  if (rate >= 19201 && rate <= 38400) return 0x09;
  if (rate >= 38401 && rate <= 57600) return 0x0A;
  return 0x00;
}

// Each refused request leaves its part empty, except the tail, which stays a single space.
void DigiDescribe(runtime::Text255& text) {
  runtime::Text255 name;
  runtime::Text255 version_part;
  runtime::Text255 adapter;
  runtime::Text255 tail = " ";

  pc::Registers r = Call(0x06, 0xFF);
  if (r.ah() != kRefused) {
    // The terminating zero byte is counted in, up to 8 bytes in all.
    auto at = [&](std::size_t i) {
      return pc::PeekByte(r.es, static_cast<std::uint16_t>(r.bx + i));
    };
    // Starts at 1, so the first byte is always taken: "ABC" and its zero give 4.
    std::size_t n = 1;
    while (n < kNameMax && at(n - 1) != 0) ++n;
    for (std::size_t i = 0; i < n; ++i) name += static_cast<char>(at(i));
  }

  r = Call(0x06, 0x01);
  if (r.ah() != kRefused) {
    version_part = " Version[";
    version_part += Decimal(r.bx);
    version_part += "] : ";
    tail = Decimal(r.ax);
  }

  r = Call(0x06, 0x02);  // BX = 0: the first adapter
  if (r.ah() != kRefused) {
    const std::uint8_t type = r.al();
    // Types count from 1 and the table from 0: type 3 gives "PC/Xe", type 9 the text "9".
    adapter = type >= 1 && type <= 5 ? runtime::Text255(DigiAdapterNames[type - 1]) : Decimal(type);
  }

  text = name;
  text += version_part;
  text += adapter;
  text += tail;
}
