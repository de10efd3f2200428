#include "comm/front.h"

std::uint8_t CommMethod = Internal;
std::uint8_t CommPortNumber = 1;
std::uint16_t ReceiveRingSize = 2048;
std::uint16_t TransmitRingSize = 2048;
bool CommOpenOk = false;
bool BnuFossil = false;

void CommInitFront() {
  CommMethod = Internal;
  CommPortNumber = 1;
  ReceiveRingSize = 2048;
  TransmitRingSize = 2048;
  CommOpenOk = false;
  BnuFossil = false;
}

void CommDefaultPorts(std::uint16_t addresses[4], std::uint8_t irqs[4]) {
  static constexpr std::uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr std::uint8_t kIrqs[4] = {4, 3, 4, 3};
  for (int i = 0; i < 4; ++i) {
    addresses[i] = kBases[i];
    irqs[i] = kIrqs[i];
  }
}
void CommSetPorts(const std::uint16_t[4], const std::uint8_t[4]) {}
void CommSelectFossil(runtime::Text255& info) { info.clear(); CommMethod = Fossil; }
void CommSelectDigi(runtime::Text255& info) { info.clear(); CommMethod = Digi; }
void CommSelectInternal() { CommMethod = Internal; }
void CommOpen(std::uint8_t port) { CommPortNumber = port; CommOpenOk = false; }
void CommSetRate(std::int32_t) {}
void CommSendByte(std::uint8_t) {}
void CommReceiveByte(std::uint8_t& b) { b = 0; }
bool CommCarrier() { return false; }
bool CommByteWaiting() { return false; }
void CommPurgeOutput() {}
void CommDrainOutput() {}
void CommClose(std::uint8_t) {}
