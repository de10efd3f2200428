// The calls the door makes to a resident FOSSIL driver on INT 14h.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/short_text.h"

extern std::uint16_t FossilPortIndex;
// The driver information record that function 1Bh fills.
extern std::array<std::uint8_t, 19> FossilInfo;

void FossilSendByte(std::uint8_t b);
bool FossilByteWaiting();
bool FossilCarrier();
bool FossilReceiveByte(std::uint8_t& b);
bool FossilInit();
void FossilDeinit();
void FossilDrainOutput();
void FossilPurgeOutput();
void FossilSetRate(std::int32_t rate);
void FossilSetRateBnu(std::int32_t rate);
void FossilReadInfo();
void FossilDriverInfo(std::uint16_t& in_size, std::uint16_t& in_free, std::uint16_t& out_size,
                      std::uint16_t& out_free, runtime::Text255& text);
