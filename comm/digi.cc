#include "comm/digi.h"

std::uint16_t DigiPortIndex = 0;
bool DigiTransmitReady = false;
bool DigiDtr = false;
bool DigiRts = false;
const std::array<runtime::ShortText<6>, 5> DigiAdapterNames{"COM/Xi", "MC/Xi", "PC/Xe", "PC/Xi",
                                                             "PC/Xm"};

bool DigiOpen() { return false; }
bool DigiClose() { return true; }
bool DigiByteWaiting() { return false; }
bool DigiCarrier() { return false; }
void DigiSendByte(std::uint8_t) {}
bool DigiReceiveByte(std::uint8_t& b) { b = 0; return false; }
bool DigiSetLine(std::int32_t, std::uint8_t, char, std::uint8_t) { return false; }
void DigiRestoreModemControl() {}
void DigiAfterSetLine() {}
void DigiFlush() {}
std::uint8_t DigiRateCode(std::int32_t) { return 0; }
void DigiDescribe(runtime::Text255& text) { text.clear(); }
