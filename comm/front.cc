#include "comm/front.h"

#include "comm/digi.h"
#include "comm/fossil.h"
#include "comm/uart.h"

std::uint8_t CommMethod = Internal;
std::uint8_t CommPortNumber = 1;
std::uint16_t ReceiveRingSize = 2048;
std::uint16_t TransmitRingSize = 2048;
bool CommOpenOk = false;
// Picks the rate table in CommSetRate. With it set, 57600 goes out as code 60h plus the BNU
// marker; without it, the same request is sent as 38400, code 20h.
bool BnuFossil = false;

namespace {

// Matches in any letter case by raising a copy, so the caller's text keeps its own spelling.
bool ContainsBnu(const runtime::Text255& text) {
  runtime::Text255 upper = text;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  return upper.view().find("BNU") != std::string_view::npos;
}

}  // namespace

void CommInitFront() {
  CommMethod = Internal;
  CommPortNumber = 1;
  ReceiveRingSize = 2048;
  TransmitRingSize = 2048;
  CommOpenOk = false;
  BnuFossil = false;
  // The two resident-driver interfaces have no start of their own.
  FossilPortIndex = 0;
  FossilInfo.fill(0);
  DigiPortIndex = 0;
  DigiTransmitReady = false;
  DigiDtr = false;
  DigiRts = false;
}

void CommDefaultPorts(std::uint16_t addresses[4], std::uint8_t irqs[4]) {
  for (int i = 0; i < 4; ++i) {
    addresses[i] = kStandardPortBases[i + 1];
    irqs[i] = kStandardPortIrqs[i + 1];
  }
}

// Call this before CommOpen. The internal driver looks up base and line at each access, so
// changing the entry of an open port would make its close act on other registers.
void CommSetPorts(const std::uint16_t addresses[4], const std::uint8_t irqs[4]) {
  for (std::uint8_t port = 1; port <= MaxPorts; ++port) {
    PortBaseTable[port] = addresses[port - 1];
    PortIrqTable[port] = irqs[port - 1];
  }
}

void CommSelectFossil(runtime::Text255& info) {
  CommMethod = Fossil;
  std::uint16_t in_size = 0, in_free = 0, out_size = 0, out_free = 0;
  // The driver is asked about the port in FossilPortIndex as it stands, which is 0 until CommOpen
  // has set it.
  FossilDriverInfo(in_size, in_free, out_size, out_free, info);
  if (ContainsBnu(info)) BnuFossil = true;
}

void CommSelectDigi(runtime::Text255& info) {
  CommMethod = Digi;
  DigiDescribe(info);
}

void CommSelectInternal() { CommMethod = Internal; }

void CommOpen(std::uint8_t port) {
  switch (CommMethod) {
    case Fossil:
      CommPortNumber = port;
      FossilPortIndex = static_cast<std::uint16_t>(port - 1);
      FossilDeinit();
      CommOpenOk = FossilInit();
      break;
    case Internal:
      CommPortNumber = port;
      // UartOpen refuses a slot that is already open, and all ports share one SavedIer, so earlier
      // ports are closed first.
      UartCloseAll();
      CommOpenOk = UartOpen(port, ReceiveRingSize, TransmitRingSize);
      break;
    case Digi:
      CommPortNumber = port;
      DigiPortIndex = static_cast<std::uint16_t>(port - 1);
      CommOpenOk = DigiOpen();
      break;
    default: break;
  }
}

void CommSetRate(std::int32_t rate_bps) {
  switch (CommMethod) {
    case Fossil:
      if (BnuFossil) {
        FossilSetRateBnu(rate_bps);
      } else {
        FossilSetRate(rate_bps);
      }
      break;
    // This also clears both rings, so output still queued is lost unless CommDrainOutput ran
    // before.
    case Internal: UartSetLine(CommPortNumber, rate_bps, 8, 'N', 1); break;
    case Digi:
      // The result replaces the one from CommOpen, so CommOpenOk can change here.
      CommOpenOk = DigiSetLine(rate_bps, 8, 'N', 1);
      DigiAfterSetLine();
      break;
    default: break;
  }
}

namespace {

// The byte goes only into an empty holding register and while the modem
// allows it; it is dropped once carrier is gone.
[[gnu::noinline]] void UartSendWhenReady(std::uint8_t b) {
  for (;;) {
    const bool busy = UartTransmitterBusy(CommPortNumber);
    const bool cts_off = UartCtsOff(CommPortNumber);
    if (!busy && !cts_off) {
      UartWriteByte(CommPortNumber, b);
      return;
    }
    if (!CommCarrier()) return;
  }
}

[[gnu::noinline]] void DigiSendWhenReady(std::uint8_t b) {
  for (;;) {
    if (DigiTransmitReady) {
      DigiSendByte(b);
      return;
    }
    // The status call also refreshes DigiTransmitReady.
    if (!CommCarrier()) return;
  }
}

}  // namespace

// Called for every byte a display file sends: the waiting loops are kept
// out of it, so each driver is reached by a plain jump.
void CommSendByte(std::uint8_t b) {
  switch (CommMethod) {
    case Fossil:
      // Function 01h itself waits for room in the driver's buffer.
      FossilSendByte(b);
      break;
    case Internal: UartSendWhenReady(b); break;
    case Digi: DigiSendWhenReady(b); break;
    default: break;
  }
}

// With nothing waiting, the FOSSIL and internal drivers yield 0, which looks like a received zero
// byte; ask CommByteWaiting first.
void CommReceiveByte(std::uint8_t& b) {
  switch (CommMethod) {
    case Fossil: FossilReceiveByte(b); break;
    case Internal: b = UartReadByte(CommPortNumber); break;
    case Digi: DigiReceiveByte(b); break;
    default: b = 0; break;
  }
}

bool CommCarrier() {
  switch (CommMethod) {
    case Fossil: return FossilCarrier();
    case Internal: return UartCarrier(CommPortNumber);
    case Digi: return DigiCarrier();
    default: return false;
  }
}

bool CommByteWaiting() {
  switch (CommMethod) {
    case Fossil: return FossilByteWaiting();
    case Internal: {
      const std::uint16_t size =
          CommPortNumber >= 1 && CommPortNumber <= MaxPorts ? UartPorts[CommPortNumber].RxSize : 0;
      // Free room differs from the ring size once something is stored: three bytes in a 2048-byte
      // ring leave 2045. A full ring reports 0 and still counts as waiting, while a closed slot
      // has 0 on both sides and gives false.
      return UartReceiveFree(CommPortNumber) != size;
    }
    case Digi: return DigiByteWaiting();
    default: return false;
  }
}

void CommPurgeOutput() {
  switch (CommMethod) {
    case Fossil: FossilPurgeOutput(); break;
    // 'O' empties the transmit ring alone; received bytes stay readable.
    case Internal: UartClearRings(CommPortNumber, 'O'); break;
    case Digi: DigiFlush(); break;
    default: break;
  }
}

void CommDrainOutput() {
  switch (CommMethod) {
    case Fossil: FossilDrainOutput(); break;
    case Internal: UartWaitDrained(CommPortNumber); break;
    case Digi: DigiFlush(); break;
    default: break;
  }
}

void CommClose(std::uint8_t port) {
  switch (CommMethod) {
    // Acts on FossilPortIndex from the last CommOpen, not on the port argument.
    case Fossil: FossilDeinit(); break;
    case Internal: UartClose(port); break;
    case Digi: DigiClose(); break;
    default: break;
  }
}
