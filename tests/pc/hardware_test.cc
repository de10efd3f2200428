// The emulated 8259 pair and 8250 UARTs at register level, as the drivers
// see them through the port bus.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/serial_machine.h"

namespace {

using serial_test::SerialMachine;

constexpr std::uint16_t kCom1 = 0x3F8;

std::vector<int> g_delivered;
void RecordVector72(pc::Registers&) {
  g_delivered.push_back(0x72);
  pc::OutPort(0xA0, 0x20);
  pc::OutPort(0x20, 0x20);
}
// Does not end the interrupt: the line stays in service.
void RecordWithoutEoi(pc::Registers&) { g_delivered.push_back(0x0B); }

TEST(Pic8259, MasksRequestsAndInServiceAsTheChipDoes) {
  pc::Pic8259 pic(0x20, 0x08, 0xFF);
  pic.SetInput(4, true);
  EXPECT_EQ(pic.requests(), 0b0001'0000);
  EXPECT_EQ(pic.PendingLine(), -1) << "masked";
  pic.Out(0x21, 0b1110'0111);  // open lines 3 and 4
  EXPECT_EQ(pic.PendingLine(), 4);
  pic.SetInput(3, true);
  EXPECT_EQ(pic.PendingLine(), 3) << "lower line number first";
  EXPECT_EQ(pic.Acknowledge(3), 0x0B);
  EXPECT_EQ(pic.PendingLine(), -1) << "line 4 waits while 3 is in service";
  pic.Out(0x20, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(pic.In(0x20), 0b0000'1000);
  pic.Out(0x20, 0x0A);  // OCW3: read IRR
  EXPECT_EQ(pic.In(0x20), 0b0001'0000);
  pic.Out(0x20, 0x20);  // non-specific EOI
  EXPECT_EQ(pic.in_service(), 0);
  EXPECT_EQ(pic.Acknowledge(pic.PendingLine()), 0x0C);
  // Edge-triggered: an input that stays high asks once.
  pic.Out(0x20, 0x64);  // specific EOI, line 4
  EXPECT_EQ(pic.PendingLine(), -1);
  pic.SetInput(4, false);
  pic.SetInput(4, true);
  EXPECT_EQ(pic.PendingLine(), 4);
  // A request withdrawn before it is acknowledged is gone.
  pic.SetInput(4, false);
  EXPECT_EQ(pic.PendingLine(), -1);
  EXPECT_EQ(pic.In(0x21), 0b1110'0111);
}

TEST(Pic8259, InitialisationSetsTheVectorBase) {
  pc::Pic8259 pic(0xA0, 0x70, 0x00);
  pic.Out(0xA0, 0x11);  // ICW1: cascade, ICW4 follows
  pic.Out(0xA1, 0x78);  // ICW2
  pic.Out(0xA1, 0x02);  // ICW3
  pic.Out(0xA1, 0x01);  // ICW4
  EXPECT_EQ(pic.In(0xA1), 0x00) << "the mask is cleared by ICW1";
  pic.SetInput(1, true);
  EXPECT_EQ(pic.Acknowledge(pic.PendingLine()), 0x79);
}

TEST(InterruptDelivery, SlaveLinesArriveThroughTheCascadeAndWaitForEoi) {
  SerialMachine m;
  g_delivered.clear();
  pc::VectorHook h72(0x72, RecordVector72);
  pc::VectorHook h0b(0x0B, RecordWithoutEoi);
  EXPECT_EQ(pc::InPort(0x21), pc::InterruptControllers::kMasterMask);
  EXPECT_EQ(pc::InPort(0xA1), pc::InterruptControllers::kSlaveMask);
  pc::OutPort(0xA1, 0b1111'1011);  // slave line 10; the cascade is open already
  pc::OutPort(0x21, static_cast<std::uint8_t>(pc::InterruptControllers::kMasterMask & ~0b1000));
  m.pics().SetLine(10, 0, true);
  m.machine.Service();
  EXPECT_EQ(g_delivered, (std::vector<int>{0x72}));
  // Line 3 is never ended: a second request on it waits.
  m.pics().SetLine(3, 0, true);
  m.machine.Service();
  m.pics().SetLine(3, 0, false);
  m.pics().SetLine(3, 0, true);
  m.machine.Service();
  EXPECT_EQ(g_delivered, (std::vector<int>{0x72, 0x0B}));
  // With the interrupt flag clear nothing is delivered until Sti.
  pc::Cli();
  m.pics().SetLine(10, 0, false);
  m.pics().SetLine(10, 0, true);
  m.machine.Service();
  EXPECT_EQ(g_delivered.size(), 2u);
  pc::Sti();
  EXPECT_EQ(g_delivered, (std::vector<int>{0x72, 0x0B, 0x72}));
}

// Edge-triggered requests: a line asks when it rises, and a line that stays
// high asks nothing more, however often a device drives it high again. COM1
// and COM3 share line 4: while one holds it up, the other's interrupt is no
// new request, which is why a PC driver's handler serves every cause before
// it ends the interrupt.
int g_line4_entries = 0;
void CountAndEndLine4(pc::Registers&) {
  ++g_line4_entries;
  pc::OutPort(0x20, 0x20);
}

TEST(InterruptDelivery, ALineThatStaysHighAsksOnceHoweverOftenItIsDriven) {
  SerialMachine m;
  g_line4_entries = 0;
  pc::VectorHook h0c(0x0C, CountAndEndLine4);
  pc::OutPort(0x21, static_cast<std::uint8_t>(pc::InterruptControllers::kMasterMask & ~0x10));
  constexpr int kCom1Source = 0;
  constexpr int kCom3Source = 2;
  m.pics().SetLine(4, kCom1Source, true);
  m.machine.Service();
  EXPECT_EQ(g_line4_entries, 1);
  m.pics().SetLine(4, kCom1Source, true);
  m.machine.Service();
  EXPECT_EQ(g_line4_entries, 1) << "driven high again while high: no new request";
  m.pics().SetLine(4, kCom3Source, true);
  m.machine.Service();
  EXPECT_EQ(g_line4_entries, 1) << "a second device on a line already high";
  m.pics().SetLine(4, kCom1Source, false);
  m.machine.Service();
  EXPECT_EQ(g_line4_entries, 1) << "COM3 still holds the line up";
  EXPECT_EQ(m.pics().master().requests() & 0x10, 0);
  m.pics().SetLine(4, kCom3Source, false);
  m.pics().SetLine(4, kCom3Source, true);
  m.machine.Service();
  EXPECT_EQ(g_line4_entries, 2) << "low, then high again: a new request";
}

// A handler that ends its interrupt early, sets the flag again and touches
// ports, waits and looks for a key while its line asks again: the machine
// delivers that request after the handler returns, never into it.
int g_depth = 0;
int g_deepest = 0;
int g_entries = 0;
SerialMachine* g_machine = nullptr;
void ReentrantLine3(pc::Registers&) {
  ++g_entries;
  ++g_depth;
  g_deepest = std::max(g_deepest, g_depth);
  pc::OutPort(0x20, 0x20);  // end of interrupt first, as many drivers do
  if (g_entries == 1) {
    g_machine->pics().SetLine(3, 0, false);
    g_machine->pics().SetLine(3, 0, true);  // the line asks again
    pc::Sti();
    pc::InPort(0x21);
    pc::OutPort(0x21, pc::InPort(0x21));
    g_machine->machine.KeyWaiting();
    g_machine->WaitMs(1);
    EXPECT_EQ(g_entries, 1) << "entered again from inside itself";
  }
  --g_depth;
}

TEST(InterruptDelivery, AHandlerIsNeverEnteredTwiceAtOnce) {
  SerialMachine m;
  g_machine = &m;
  g_depth = g_deepest = g_entries = 0;
  pc::VectorHook h0b(0x0B, ReentrantLine3);
  pc::OutPort(0x21, static_cast<std::uint8_t>(pc::InterruptControllers::kMasterMask & ~0x08));
  m.pics().SetLine(3, 0, true);
  m.machine.Service();
  EXPECT_EQ(g_entries, 2) << "the request made inside the handler comes after it";
  EXPECT_EQ(g_deepest, 1);
  g_machine = nullptr;
}

// --- UART registers -------------------------------------------------------

struct UartRegs : ::testing::Test {
  SerialMachine m;
  std::uint8_t In(int reg) { return pc::InPort(static_cast<std::uint16_t>(kCom1 + reg)); }
  void Out(int reg, std::uint8_t v) { pc::OutPort(static_cast<std::uint16_t>(kCom1 + reg), v); }
  // DTR, RTS, OUT2; the modem's lines coming up are read away.
  void PlugIn() {
    Out(4, 0x0B);
    EXPECT_EQ(In(6), 0xB0 | 0x0B) << "CTS, DSR, DCD up, with their deltas";
  }
};

TEST_F(UartRegs, DivisorLatchSitsBehindDlabAndSetsTheLineRate) {
  PlugIn();
  Out(3, 0x03);
  EXPECT_EQ(m.world.RateBps(), 0) << "the line keeps its rate until the program sets one";
  Out(3, 0x83);
  Out(0, 0x03);
  Out(1, 0x00);
  EXPECT_EQ(In(0), 0x03);
  EXPECT_EQ(In(1), 0x00);
  Out(3, 0x03);
  EXPECT_EQ(m.uart(1).divisor(), 3);
  EXPECT_EQ(m.world.RateBps(), 38400);
  EXPECT_EQ(In(3), 0x03);
  Out(1, 0x0F);
  EXPECT_EQ(In(1), 0x0F) << "IER again once DLAB is clear";
  EXPECT_EQ(m.uart(1).divisor(), 3);
  EXPECT_TRUE(m.world.Dtr());
  EXPECT_TRUE(m.world.Rts());
}

TEST_F(UartRegs, IdentificationFollowsThePriorityAndItsClearingRules) {
  PlugIn();
  EXPECT_EQ(In(2), 0x01) << "nothing enabled";
  Out(1, 0x0F);  // all four sources
  // Enabling the transmit interrupt with THR empty raises it at once.
  EXPECT_EQ(In(2), 0x02);
  EXPECT_EQ(In(2), 0x01) << "reading IIR cleared the transmit identification";
  m.world.CallerSends("AB");
  m.WaitMs(1);
  EXPECT_EQ(In(2), 0x04);
  EXPECT_EQ(In(5) & 0x01, 0x01);
  EXPECT_EQ(In(0), 'A');
  EXPECT_EQ(In(2), 0x04) << "the next byte is behind the first";
  EXPECT_EQ(In(0), 'B');
  EXPECT_EQ(In(2), 0x01);
  // Writing THR: taken by the line at once, THR is empty again and says so.
  Out(0, 'x');
  EXPECT_EQ(m.world.Sent(), "x");
  EXPECT_EQ(In(5) & 0x60, 0x60);
  m.world.SetCarrier(false);
  m.WaitMs(1);
  // Received data outranks transmit-empty, which outranks modem status.
  m.world.CallerSends("C");
  m.WaitMs(1);
  EXPECT_EQ(In(2), 0x04);
  In(0);
  EXPECT_EQ(In(2), 0x02);
  EXPECT_EQ(In(2), 0x00) << "carrier change";
  const std::uint8_t msr = In(6);
  EXPECT_EQ(msr & 0x80, 0) << "no carrier";
  EXPECT_EQ(msr & 0x08, 0x08) << "DDCD";
  EXPECT_EQ(In(6) & 0x0F, 0) << "reading MSR cleared the deltas";
  EXPECT_EQ(In(2), 0x01);
}

TEST_F(UartRegs, Out2GatesTheInterruptOntoLine4) {
  Out(4, 0x03);  // DTR and RTS, no OUT2
  Out(1, 0x02);
  EXPECT_EQ(m.pics().master().requests() & 0x10, 0);
  Out(4, 0x0B);
  EXPECT_EQ(m.pics().master().requests() & 0x10, 0x10);
  EXPECT_EQ(In(2), 0x02) << "the UART had it pending all along";
}

TEST_F(UartRegs, APortWithoutTheLineHasNoCarrierAndSendsIntoNothing) {
  PlugIn();
  const std::uint16_t com2 = 0x2F8;
  EXPECT_EQ(pc::InPort(com2 + 6) & 0xB0, 0);
  pc::OutPort(com2, 'z');
  EXPECT_EQ(pc::InPort(com2 + 5) & 0x20, 0x20);
  EXPECT_EQ(m.world.Sent(), "");
  EXPECT_EQ(In(6) & 0xB0, 0xB0) << "COM1 holds the line: DCD, DSR, CTS";
}

TEST_F(UartRegs, ACallerWhoStopsReadingLeavesThrFullAndStatusReadsWait) {
  PlugIn();
  m.world.SetCallerReading(false);
  Out(0, 'a');
  const int waits_before = m.world.Waits();
  const std::int64_t t0 = m.world.NowUs();
  EXPECT_EQ(In(5) & 0x20, 0) << "THRE clear";
  EXPECT_GT(m.world.Waits(), waits_before) << "the read waited in the World";
  EXPECT_GE(m.world.NowUs() - t0, pc::Uart8250::kStatusWaitUs);
  m.world.SetCallerReading(true);
  EXPECT_EQ(In(5) & 0x20, 0x20);
  EXPECT_EQ(m.world.Sent(), "a");
  // Once carrier is gone a full THR empties: the byte is lost with the call.
  m.world.SetCallerReading(false);
  Out(0, 'b');
  EXPECT_EQ(In(5) & 0x20, 0);
  m.world.SetCarrier(false);
  EXPECT_EQ(In(5) & 0x20, 0x20);
  m.world.SetCallerReading(true);
  EXPECT_EQ(m.world.Sent(), "a");
}

TEST_F(UartRegs, CtsOffHoldsATransmitWaitButNotACarrierWatch) {
  PlugIn();
  m.world.cts_off_from_us = 0;
  const std::int64_t t0 = m.world.NowUs();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(In(6) & 0x90, 0x80) << "carrier, no CTS";
  EXPECT_EQ(m.world.NowUs(), t0) << "watching carrier does not wait";
  In(5);
  In(6);
  EXPECT_GE(m.world.NowUs() - t0, pc::Uart8250::kStatusWaitUs) << "LSR then MSR: a transmit wait";
}

TEST_F(UartRegs, UnmappedPortsAndTheFifoControlRegister) {
  EXPECT_EQ(pc::InPort(0x300), 0xFF);
  Out(2, 0xC7);  // a FIFO enable: there is none
  EXPECT_EQ(In(2) & 0xC0, 0);
  Out(7, 0x5A);
  EXPECT_EQ(In(7), 0x5A);
}

}  // namespace
