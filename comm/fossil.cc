#include "comm/fossil.h"

std::uint16_t FossilPortIndex = 0;
std::array<std::uint8_t, 19> FossilInfo{};

void FossilSendByte(std::uint8_t) {}
bool FossilByteWaiting() { return false; }
bool FossilCarrier() { return false; }
bool FossilReceiveByte(std::uint8_t& b) { b = 0; return false; }
bool FossilInit() { return false; }
void FossilDeinit() {}
void FossilDrainOutput() {}
void FossilPurgeOutput() {}
void FossilSetRate(std::int32_t) {}
void FossilSetRateBnu(std::int32_t) {}
void FossilReadInfo() {}
void FossilDriverInfo(std::uint16_t& in_size, std::uint16_t& in_free, std::uint16_t& out_size,
                      std::uint16_t& out_free, runtime::Text255& text) {
  in_size = in_free = out_size = out_free = 0;
  text.clear();
}
