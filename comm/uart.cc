#include "comm/uart.h"

std::array<std::uint16_t, MaxPorts + 1> PortBaseTable{0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
std::array<std::uint8_t, MaxPorts + 1> PortIrqTable{0, 4, 3, 4, 3};
std::array<UartPort, MaxPorts + 1> UartPorts;
std::array<pc::InterruptVector, 16> SavedVectors{};
std::uint8_t SavedIer = 0;
bool SlaveLine = false;

void UartInitTables() { UartReset(); }
void UartReset() {
  for (UartPort& p : UartPorts) p = UartPort{};
}
bool UartOpen(std::uint8_t, std::uint16_t, std::uint16_t) { return false; }
void UartSetLine(std::uint8_t, std::int32_t, std::uint8_t, char, std::uint8_t) {}
void UartWriteByte(std::uint8_t, std::uint8_t) {}
std::uint8_t UartReadByte(std::uint8_t) { return 0; }
std::uint16_t UartReceiveFree(std::uint8_t) { return 0; }
void UartClearRings(std::uint8_t, char) {}
void UartWaitDrained(std::uint8_t) {}
bool UartCtsOff(std::uint8_t) { return false; }
bool UartTransmitterBusy(std::uint8_t) { return false; }
bool UartCarrier(std::uint8_t) { return false; }
void UartClose(std::uint8_t) {}
void UartCloseAll() {}
void UartInterruptHandler(pc::Registers&) {}
