// The calls the door makes to a resident DigiBoard driver on INT 14h.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/short_text.h"

// Zero-based: CommOpen stores port 1 as 0.
extern std::uint16_t DigiPortIndex;
// CommSendByte polls this flag and calls DigiCarrier between looks, so that status call has to
// refresh it, or the loop would end only when carrier is lost.
extern bool DigiTransmitReady;
extern bool DigiDtr;
extern bool DigiRts;
extern const std::array<runtime::ShortText<6>, 5> DigiAdapterNames;

bool DigiOpen();
bool DigiClose();
bool DigiByteWaiting();
bool DigiCarrier();
void DigiSendByte(std::uint8_t b);
bool DigiReceiveByte(std::uint8_t& b);
bool DigiSetLine(std::int32_t rate, std::uint8_t data_bits, char parity, std::uint8_t stop_bits);
void DigiRestoreModemControl();
void DigiAfterSetLine();
void DigiFlush();
std::uint8_t DigiRateCode(std::int32_t rate);
void DigiDescribe(runtime::Text255& text);
