// The port front on each of its drivers, on the emulated PC and the scripted
// caller: what the caller gets, what the door receives, carrier and flow
// control as the door sees them.
#include <gtest/gtest.h>

#include <string>

#include "comm/digi.h"
#include "comm/fossil.h"
#include "comm/front.h"
#include "comm/uart.h"
#include "testing/serial_machine.h"

namespace {

using serial_test::Int14Recorder;
using serial_test::ProfileWith;
using serial_test::SerialMachine;

// The text goes out by its stored length, so a NUL inside it is sent like other bytes. The cast
// turns a signed char such as '\xFF' into 255 rather than a negative number.
void Send(const std::string& text) {
  for (char c : text) CommSendByte(static_cast<std::uint8_t>(c));
}

// Asks CommByteWaiting before each read, since a read from an empty line also gives 0 and could
// not be told from a NUL the caller sent. It does not wait: bytes still on their way are left for
// a later call.
std::string ReceiveAll() {
  std::string s;
  while (CommByteWaiting()) {
    std::uint8_t b = 0;
    CommReceiveByte(b);
    s += static_cast<char>(b);
  }
  return s;
}

// Selects and opens the port as start-up does.
void OpenWith(CommMethodKind method, std::uint8_t port, std::int32_t rate) {
  runtime::Text255 info;
  if (method == Fossil) CommSelectFossil(info);
  if (method == Digi) CommSelectDigi(info);
  if (method == Internal) CommSelectInternal();
  CommOpen(port);
  // The rate is set even when the open failed, so the failure cases below also run CommSetRate on
  // a port that is not open.
  CommSetRate(rate);
}

struct MethodCase {
  const char* name;
  CommMethodKind method;
  pc::Int14Driver resident;
};

// The internal row runs with a FOSSIL resident too, so its results hold with one loaded beside the
// door's own driver.
const MethodCase kMethods[] = {
    {"internal", Internal, pc::Int14Driver::kFossil},
    {"fossil", Fossil, pc::Int14Driver::kFossil},
    {"digi", Digi, pc::Int14Driver::kDigi},
};

TEST(CommFront, StartValuesAndThePortTable) {
  SerialMachine m;
  EXPECT_EQ(CommMethod, Internal);
  EXPECT_EQ(CommPortNumber, 1);
  EXPECT_EQ(ReceiveRingSize, 2048);
  EXPECT_EQ(TransmitRingSize, 2048);
  EXPECT_FALSE(CommOpenOk);
  EXPECT_FALSE(BnuFossil);
  std::uint16_t bases[4] = {};
  std::uint8_t irqs[4] = {};
  CommDefaultPorts(bases, irqs);
  EXPECT_EQ((std::vector<int>(bases, bases + 4)), (std::vector<int>{0x3F8, 0x2F8, 0x3E8, 0x2E8}));
  EXPECT_EQ((std::vector<int>(irqs, irqs + 4)), (std::vector<int>{4, 3, 4, 3}));
  bases[2] = 0x3E0;
  irqs[3] = 11;
  CommSetPorts(bases, irqs);
  // The arrays passed in count from 0 and the driver's tables from 1: the base put in bases[2]
  // belongs to port 3.
  EXPECT_EQ(PortBaseTable[3], 0x3E0);
  EXPECT_EQ(PortIrqTable[4], 11);
}

TEST(CommFront, EveryDriverCarriesTheSessionBothWays) {
  for (const MethodCase& c : kMethods) {
    SCOPED_TRACE(c.name);
    SerialMachine m(ProfileWith(c.resident));
    OpenWith(c.method, 1, 38400);
    ASSERT_TRUE(CommOpenOk);
    EXPECT_TRUE(CommCarrier());
    EXPECT_EQ(m.world.RateBps(), 38400);
    EXPECT_TRUE(m.world.Dtr());
    // The explicit length of 11 (7 letters, CR, LF, FFh and 00h) is needed because a string built
    // from the literal alone would end at the NUL.
    Send(std::string("Welcome\r\n\xFF\x00", 11));
    EXPECT_EQ(m.world.Sent(), std::string("Welcome\r\n\xFF\x00", 11));
    // The time is absolute on the emulated clock. The bytes start 50 ms from now, so the first
    // look finds nothing and the one after a 100 ms wait finds all four.
    m.world.CallerSends("yes\r", m.world.NowUs() + 50'000);
    EXPECT_EQ(ReceiveAll(), "") << "nothing yet";
    m.WaitMs(100);
    EXPECT_EQ(ReceiveAll(), "yes\r");
    // Starts as AAh so that a 0 afterwards must have been stored by CommReceiveByte.
    std::uint8_t b = 0xAA;
    CommReceiveByte(b);
    EXPECT_EQ(b, 0) << "nothing to read gives 0";
    CommDrainOutput();
    m.world.HangUpAt(m.world.NowUs() + 10'000);
    m.WaitMs(20);
    EXPECT_FALSE(CommCarrier());
    Send("lost");
    EXPECT_EQ(m.world.Sent().size(), 11u) << "bytes after carrier loss are dropped";
    CommClose(1);
  }
}

TEST(CommFront, AnIdleDoorWakesWhenTheCallerTypes) {
  // The door idles between looks at the line: a key the caller sends ends
  // the idle wait, whichever driver holds the line.
  for (const MethodCase& c : kMethods) {
    SCOPED_TRACE(c.name);
    SerialMachine m(ProfileWith(c.resident));
    OpenWith(c.method, 1, 38400);
    ASSERT_TRUE(CommOpenOk);
    const std::int64_t start = m.world.NowUs();
    m.world.CallerSends("k", start + 1'000);
    m.machine.Idle();
    // The key is sent at 1,000 us, so a single Idle call has 1,000 us left to notice it and
    // return.
    EXPECT_LE(m.world.NowUs() - start, 2'000) << "the idle wait outlasted the key";
    EXPECT_EQ(ReceiveAll(), "k");
    CommClose(1);
  }
}

TEST(CommFront, ACallerWhoStopsReadingHoldsTheDoorWithoutSpinning) {
  for (const MethodCase& c : kMethods) {
    SCOPED_TRACE(c.name);
    SerialMachine m(ProfileWith(c.resident));
    OpenWith(c.method, 1, 19200);
    ASSERT_TRUE(CommOpenOk);
    Send("ab");
    m.world.SetCallerReading(false);
    // The hang-up is scheduled before the blocking Send below, which ends through loss of carrier
    // because the caller never reads again.
    m.world.HangUpAt(m.world.NowUs() + 2'000'000);
    const int waits_before = m.world.Waits();
    Send("cdef");
    EXPECT_FALSE(CommCarrier());
    EXPECT_GE(m.world.NowUs(), 2'000'000) << "the door waited for the caller";
    // Each wait lasts until the line can take bytes or a bounded time: a
    // few hundred waits over two seconds, not a spin.
    EXPECT_LT(m.world.Waits() - waits_before, 400);
    EXPECT_EQ(m.world.Sent(), "ab");
    CommDrainOutput();  // returns: what is left is lost with the carrier
    CommClose(1);
  }
}

TEST(CommFront, InternalDriverWaitsForCtsWhileCarrierIsUp) {
  {
    SerialMachine m;
    OpenWith(Internal, 1, 38400);
    // CTS is off from time 0 and returns at 1.5 s, so the byte can leave no earlier than that.
    m.world.cts_off_from_us = 0;
    m.world.cts_back_at_us = 1'500'000;
    Send("x");
    EXPECT_EQ(m.world.Sent(), "x");
    EXPECT_GE(m.world.NowUs(), 1'500'000);
  }
  {
    SerialMachine m;
    OpenWith(Internal, 1, 38400);
    m.world.cts_off_from_us = 0;  // never back
    m.world.HangUpAt(700'000);
    Send("y");
    EXPECT_EQ(m.world.Sent(), "") << "carrier went: the byte is lost";
    EXPECT_GE(m.world.NowUs(), 700'000);
    // Together with the check above, this puts the end of the wait within 100 ms of the carrier
    // dropping at 700 ms.
    EXPECT_LT(m.world.NowUs(), 800'000);
  }
}

TEST(CommFront, InternalOpenClosesWhateverTheDriverStillHasOpen) {
  SerialMachine m;
  // Port 2 is opened directly on the driver, behind the front's back, with 64-byte rings. The 2048
  // checked below for port 1 therefore comes from the front's own ring size.
  ASSERT_TRUE(UartOpen(2, 64, 64));
  OpenWith(Internal, 1, 9600);
  EXPECT_TRUE(CommOpenOk);
  EXPECT_FALSE(UartPorts[2].Open);
  EXPECT_TRUE(UartPorts[1].Open);
  EXPECT_EQ(UartPorts[1].RxSize, 2048);
  CommClose(1);
  EXPECT_FALSE(UartPorts[1].Open);
  EXPECT_EQ(pc::GetIntVec(0x0C), pc::M().DefaultVector(0x0C));
  EXPECT_TRUE(m.world.Dtr());
}

TEST(CommFront, OpenFailures) {
  {
    SerialMachine m;
    // Ports 5 and 0 lie just outside the valid range of 1 to 4, one on each side.
    OpenWith(Internal, 5, 9600);
    EXPECT_FALSE(CommOpenOk);
    OpenWith(Internal, 0, 9600);
    EXPECT_FALSE(CommOpenOk);
    EXPECT_FALSE(CommByteWaiting());
    CommClose(0);
  }
  {
    SerialMachine m(ProfileWith(pc::Int14Driver::kNone));
    OpenWith(Fossil, 1, 9600);
    EXPECT_FALSE(CommOpenOk) << "no FOSSIL resident";
    OpenWith(Digi, 1, 9600);
    EXPECT_FALSE(CommOpenOk) << "no DigiBoard driver resident";
  }
  {
    SerialMachine m(ProfileWith(pc::Int14Driver::kFossil));
    OpenWith(Fossil, 5, 9600);
    EXPECT_FALSE(CommOpenOk) << "the FOSSIL has ports 1 to 4";
  }
  {
    SerialMachine m(ProfileWith(pc::Int14Driver::kDigi));
    Int14Recorder rec;
    Int14Recorder::Refuse(0x04);
    OpenWith(Digi, 1, 9600);
    EXPECT_FALSE(CommOpenOk) << "a refused line setting fails the open";
    // The count stays at one even though OpenWith goes on to call CommSetRate after the refused
    // open.
    EXPECT_EQ(Int14Recorder::Of(0x0C).size(), 1u);
  }
}

}  // namespace
