// The door's own UART driver on the emulated PC: what it programs into the
// chip, the vectors and masks it takes and gives back, its rings, and the
// bytes that reach the caller.
#include <gtest/gtest.h>

#include <string>

#include "testing/serial_machine.h"

namespace {

using serial_test::SerialMachine;

struct LineCase {
  std::int32_t rate;
  std::uint8_t data_bits;
  char parity;
  std::uint8_t stop_bits;
  std::uint16_t divisor;
  std::uint8_t lcr;
};

TEST(UartSetLine, ProgramsDivisorAndLineControl) {
  const LineCase cases[] = {
      {38400, 8, 'N', 1, 3, 0x03},
      {0, 8, 'N', 1, 384, 0x03},
      {110, 8, 'N', 1, 384, 0x03},
      {300, 8, 'N', 1, 384, 0x03},
      {76800, 8, 'N', 1, 2, 0x03},
      {115200, 8, 'N', 1, 1, 0x03},
      {230400, 8, 'N', 1, 1, 0x03},
      {2400, 8, 'N', 1, 48, 0x03},
      {57600, 8, 'N', 1, 2, 0x03},
      {9600, 9, 'X', 3, 12, 0x03},
      {9600, 8, 'e', 1, 12, 0x1B},
      {9600, 7, 'O', 2, 12, 0x0E},
      {9600, 5, 'M', 1, 12, 0x28},
      {9600, 6, 's', 1, 12, 0x39},
      {14400, 8, 'N', 1, 8, 0x03},
      // 115200 / 46080 = 2.5: the half goes to the even neighbour.
      {46080, 8, 'N', 1, 2, 0x03},
      {25600, 8, 'N', 1, 4, 0x03},  // 4.5
      {15360, 8, 'N', 1, 8, 0x03},  // 7.5
      {25601, 8, 'N', 1, 4, 0x03},  // just under 4.5
      {25599, 8, 'N', 1, 5, 0x03},  // just over 4.5
  };
  for (const LineCase& c : cases) {
    SerialMachine m;
    ASSERT_TRUE(UartOpen(1, 64, 64));
    UartSetLine(1, c.rate, c.data_bits, c.parity, c.stop_bits);
    SCOPED_TRACE(::testing::Message() << "rate " << c.rate << " parity " << c.parity);
    EXPECT_EQ(m.uart(1).divisor(), c.divisor);
    EXPECT_EQ(m.uart(1).lcr(), c.lcr);
    EXPECT_EQ(m.uart(1).mcr(), 0x0B);
    EXPECT_EQ(m.world.RateBps(), 115200 / c.divisor);
  }
}

TEST(UartOpenClose, TakesTheLineAndGivesEverythingBack) {
  SerialMachine m;
  const pc::InterruptVector before = pc::GetIntVec(0x0C);
  pc::OutPort(0x3F9, 0x05);  // an IER left by someone else
  EXPECT_FALSE(UartOpen(0, 64, 64));
  EXPECT_FALSE(UartOpen(5, 64, 64));
  ASSERT_TRUE(UartOpen(1, 64, 64));
  EXPECT_FALSE(UartOpen(1, 64, 64)) << "already open";
  EXPECT_EQ(pc::GetIntVec(0x0C), UartInterruptHandler);
  EXPECT_EQ(pc::InPort(0x21) & 0x10, 0);
  EXPECT_EQ(m.uart(1).ier(), 0x0D);
  EXPECT_EQ(m.uart(1).mcr(), 0x0B);
  UartClose(1);
  EXPECT_EQ(m.uart(1).ier(), 0x05);
  EXPECT_EQ(pc::GetIntVec(0x0C), before);
  EXPECT_EQ(pc::InPort(0x21) & 0x10, 0x10);
  EXPECT_TRUE(m.world.Dtr()) << "DTR stays up after the door";
  UartClose(1);  // closed: nothing happens
  EXPECT_EQ(pc::GetIntVec(0x0C), before);
  // Open again: installed and unmasked again, and given back again.
  ASSERT_TRUE(UartOpen(1, 64, 64));
  EXPECT_EQ(pc::GetIntVec(0x0C), UartInterruptHandler);
  EXPECT_EQ(pc::InPort(0x21) & 0x10, 0);
  UartCloseAll();
  EXPECT_EQ(pc::GetIntVec(0x0C), before);
  EXPECT_EQ(pc::InPort(0x21) & 0x10, 0x10);
}

TEST(UartOpenClose, BytesUnreadAtCloseAreGoneAndAReopenedPortStartsEmpty) {
  SerialMachine m;
  ASSERT_TRUE(UartOpen(1, 64, 64));
  UartSetLine(1, 19200, 8, 'N', 1);
  m.world.CallerSends("abc");
  m.WaitMs(5);
  ASSERT_TRUE(CommByteWaiting());
  UartClose(1);
  EXPECT_FALSE(CommByteWaiting()) << "a closed port has nothing waiting";
  EXPECT_EQ(UartReadByte(1), 0);
  // Reopened with smaller rings, the port holds only what comes next.
  ASSERT_TRUE(UartOpen(1, 8, 8));
  UartSetLine(1, 19200, 8, 'N', 1);
  EXPECT_FALSE(CommByteWaiting());
  m.world.CallerSends("z");
  m.WaitMs(5);
  EXPECT_EQ(UartReadByte(1), 'z');
  EXPECT_EQ(UartReadByte(1), 0);
  UartClose(1);
}

TEST(UartOpenClose, PortsSharingALineKeepItUntilTheLastCloses) {
  SerialMachine m;
  const pc::InterruptVector before = pc::GetIntVec(0x0C);
  ASSERT_TRUE(UartOpen(1, 64, 64));
  ASSERT_TRUE(UartOpen(3, 64, 64));
  UartClose(1);
  EXPECT_EQ(pc::GetIntVec(0x0C), UartInterruptHandler);
  EXPECT_EQ(pc::InPort(0x21) & 0x10, 0);
  UartClose(3);
  EXPECT_EQ(pc::GetIntVec(0x0C), before) << "the vector from before the first open";
  EXPECT_EQ(pc::InPort(0x21) & 0x10, 0x10);
}

TEST(UartOpenClose, ASlaveLineOpensTheCascadeAndLeavesItOpen) {
  SerialMachine m;
  const std::uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  const std::uint8_t irqs[4] = {4, 10, 4, 3};
  CommSetPorts(bases, irqs);
  pc::OutPort(0x21, 0xFF);  // cascade closed too
  m.uart(2).SetIrq(10);
  const pc::InterruptVector before = pc::GetIntVec(0x72);
  ASSERT_TRUE(UartOpen(2, 64, 64));
  EXPECT_TRUE(SlaveLine);
  EXPECT_EQ(pc::GetIntVec(0x72), UartInterruptHandler);
  EXPECT_EQ(pc::InPort(0x21) & 0x04, 0);
  EXPECT_EQ(pc::InPort(0xA1) & 0x04, 0);
  UartSetLine(2, 19200, 8, 'N', 1);
  // Bytes arrive through the slave controller.
  m.world.CallerSends("hi");
  m.WaitMs(5);
  EXPECT_EQ(UartReadByte(2), 'h');
  EXPECT_EQ(UartReadByte(2), 'i');
  EXPECT_EQ(m.pics().slave().in_service(), 0) << "both controllers were told";
  EXPECT_EQ(m.pics().master().in_service(), 0);
  UartClose(2);
  EXPECT_EQ(pc::InPort(0xA1) & 0x04, 0x04);
  EXPECT_EQ(pc::InPort(0x21) & 0x04, 0) << "the cascade bit is left as it is";
  EXPECT_EQ(pc::GetIntVec(0x72), before);
}

struct OpenPort : ::testing::Test {
  SerialMachine m;
  void Open(std::uint16_t ring) {
    ASSERT_TRUE(UartOpen(1, ring, ring));
    UartSetLine(1, 38400, 8, 'N', 1);
  }
  std::string ReadAll() {
    std::string s;
    while (UartReceiveFree(1) != UartPorts[1].RxSize) s += static_cast<char>(UartReadByte(1));
    return s;
  }
};

TEST_F(OpenPort, CallerBytesReachTheRingAndAnEmptyRingGivesZero) {
  Open(2048);
  EXPECT_EQ(UartReadByte(1), 0);
  EXPECT_EQ(UartPorts[1].RxHead, 0);
  EXPECT_EQ(UartPorts[1].RxTail, 0);
  m.world.CallerSends("Hello, door", 100'000);
  m.WaitMs(200);
  EXPECT_EQ(UartReceiveFree(1), 2048 - 11);
  EXPECT_EQ(ReadAll(), "Hello, door");
  EXPECT_EQ(UartReadByte(1), 0);
}

TEST_F(OpenPort, AFullRingDropsWhatComesUntilTheDoorReads) {
  Open(8);
  m.world.CallerSends("0123456789ABCDEF");
  m.WaitMs(10);
  EXPECT_EQ(UartReceiveFree(1), 0);
  EXPECT_TRUE(UartPorts[1].Status & RxFull);
  EXPECT_EQ(ReadAll(), "01234567") << "every slot is used; the rest was lost";
  m.world.CallerSends("xy");
  m.WaitMs(10);
  EXPECT_EQ(ReadAll(), "xy");
}

TEST_F(OpenPort, ClearingTheRingsEmptiesThem) {
  Open(64);
  m.world.CallerSends("abc");
  m.WaitMs(10);
  UartClearRings(1, 'o');
  EXPECT_EQ(UartReceiveFree(1), 61);
  UartClearRings(1, 'i');
  EXPECT_EQ(UartReceiveFree(1), 64);
  EXPECT_EQ(UartPorts[1].Status, RxEmpty | TxEmpty);
  UartClearRings(1, 'Q');
  EXPECT_EQ(UartReceiveFree(2), 0) << "a closed slot";
}

TEST_F(OpenPort, SentBytesReachTheCallerInOrderAndTheTransmitInterruptEndsOff) {
  Open(16);
  const std::string text = "The quick brown fox jumps over the lazy dog\r\n";
  for (char c : text) UartWriteByte(1, static_cast<std::uint8_t>(c));
  UartWaitDrained(1);
  EXPECT_EQ(m.world.Sent(), text);
  EXPECT_EQ(m.uart(1).ier() & 0x02, 0) << "the transmit interrupt is off again";
  EXPECT_TRUE(UartPorts[1].Status & TxEmpty);
}

TEST_F(OpenPort, TheRingHoldsWhatTheCallerIsNotReadingAndSendsItLater) {
  Open(16);
  m.world.SetCallerReading(false);
  for (char c : std::string("0123456789")) UartWriteByte(1, static_cast<std::uint8_t>(c));
  m.WaitMs(50);
  EXPECT_EQ(m.world.Sent(), "");
  EXPECT_FALSE(UartPorts[1].Status & TxEmpty);
  m.world.SetCallerReading(true);
  UartWaitDrained(1);
  EXPECT_EQ(m.world.Sent(), "0123456789");
}

// Interrupts delivered on COM1's line, counted on their way to the driver.
int g_line4_interrupts = 0;
void CountAndServe(pc::Registers& r) {
  ++g_line4_interrupts;
  UartInterruptHandler(r);
}

TEST_F(OpenPort, AnIdleTransmitterTakesTheByteAtOnceAndABusyOneQueuesIt) {
  Open(16);
  g_line4_interrupts = 0;
  pc::VectorHook count(0x0C, CountAndServe);
  // The caller reads: each byte finds the holding register empty and goes
  // into it without an interrupt, through the ring (longer than it, so the
  // indices wrap).
  const std::string first = "0123456789ABCDEFGHIJ";
  for (char c : first) UartWriteByte(1, static_cast<std::uint8_t>(c));
  EXPECT_EQ(m.world.Sent(), first);
  EXPECT_EQ(g_line4_interrupts, 0) << "no interrupt for bytes the holding register took";
  EXPECT_EQ(UartPorts[1].TxHead, first.size() % 16);
  EXPECT_EQ(UartPorts[1].TxTail, first.size() % 16);
  EXPECT_EQ(UartPorts[1].Status & (TxEmpty | TxFull), TxEmpty);
  EXPECT_EQ(m.uart(1).ier() & 0x02, 0) << "the transmit interrupt was never needed";
  // The caller stops reading: the holding register keeps the first byte,
  // the ring the others, and the transmit interrupt sends them in order
  // once the caller reads again.
  m.world.SetCallerReading(false);
  const std::string held = "klmnop";
  for (char c : held) UartWriteByte(1, static_cast<std::uint8_t>(c));
  EXPECT_EQ(m.world.Sent(), first);
  EXPECT_EQ(m.uart(1).ier() & 0x02, 0x02) << "armed for what waits in the ring";
  m.world.SetCallerReading(true);
  UartWaitDrained(1);
  EXPECT_EQ(m.world.Sent(), first + held);
  EXPECT_GT(g_line4_interrupts, 0);
  EXPECT_EQ(m.uart(1).ier() & 0x02, 0);
  EXPECT_TRUE(UartPorts[1].Status & TxEmpty);
}

// A 16550 whose FIFO an earlier program left on: IIR has bits 7-6 set and
// shows a character time-out (0Ch) for the last bytes. It stands in for
// COM1's chip.
// A 16550 with its FIFO on, at ports of its own: the driver is pointed at
// it once the port is open.
constexpr std::uint16_t kFifoBase = 0x280;

class FifoUart : public pc::PortDevice {
 public:
  std::string input = "FIFO";
  std::uint8_t ier = 0;
  int iir_reads = 0;
  std::uint8_t In(std::uint16_t port) override {
    switch (port - kFifoBase) {
      case 0: {
        if (input.empty()) return 0;
        const char c = input.front();
        input.erase(0, 1);
        return static_cast<std::uint8_t>(c);
      }
      case 1: return ier;
      case 2:
        ++iir_reads;
        if (input.empty()) return 0xC1;
        return input.size() > 2 ? 0xC4 : 0xCC;
      case 5: return 0x60 | (input.empty() ? 0 : 1);
      case 6: return 0xB0;
      default: return 0;
    }
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (port - kFifoBase == 1) ier = value;
  }
};

TEST(UartHandler, AFifoLeftOnDoesNotKeepTheHandlerScanning) {
  SerialMachine m;
  ASSERT_TRUE(UartOpen(1, 64, 64));
  FifoUart fifo;
  pc::PortMapping fifo_ports(m.machine, kFifoBase, kFifoBase + 7, &fifo);
  PortBaseTable[1] = kFifoBase;
  pc::Registers r;
  pc::Cli();  // as the machine delivers it
  UartInterruptHandler(r);
  pc::Sti();
  EXPECT_EQ(fifo.input, "");
  EXPECT_LT(fifo.iir_reads, 20);
  std::string got;
  while (UartReceiveFree(1) != 64) got += static_cast<char>(UartReadByte(1));
  EXPECT_EQ(got, "FIFO");
  PortBaseTable[1] = 0x3F8;
}

}  // namespace
