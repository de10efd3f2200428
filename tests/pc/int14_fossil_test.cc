// The resident FOSSIL driver at register level: what its status and
// transmit functions answer in AX, and what reaches the caller, as a door
// calling INT 14h sees it.
#include <gtest/gtest.h>

#include <string>

#include "testing/serial_machine.h"

namespace {

using serial_test::SerialMachine;

pc::Registers Int14(std::uint16_t ax, std::uint16_t dx) {
  pc::Registers r;
  r.ax = ax;
  r.dx = dx;
  r.bx = 0x1234;
  r.cx = 0x5678;
  pc::Intr(0x14, r);
  return r;
}

// AH bit 0 a byte waits, bits 5 and 6 room and empty output; AL bit 7
// carrier, bit 3 always set.
struct StatusCase {
  const char* name;
  bool carrier;
  const char* caller_sends;  // before the call
  std::uint16_t ax;          // the call
  std::uint16_t dx;
  std::uint16_t answer;  // AX after it
  const char* sent;      // what the caller got
};

TEST(ResidentFossil, StatusAndTransmitAnswerInAx) {
  const StatusCase cases[] = {
      {"status, idle line", true, "", 0x0300, 0, 0x6088, ""},
      {"status, a byte waits", true, "k", 0x0300, 0, 0x6188, ""},
      {"status on port 3", true, "k", 0x0300, 3, 0x6188, ""},
      {"status without carrier", false, "", 0x0300, 0, 0x6008, ""},
      {"transmit", true, "", 0x0141, 0, 0x6088, "A"},
      {"transmit, a byte waits", true, "k", 0x0142, 1, 0x6188, "B"},
      // Once carrier is gone the byte goes nowhere and the call returns.
      {"transmit without carrier", false, "", 0x0143, 0, 0x6008, ""},
      // A port the driver does not serve leaves the registers as they are.
      {"status on port 4", true, "k", 0x0300, 4, 0x0300, ""},
      {"transmit on port 4", true, "", 0x0144, 4, 0x0144, ""},
      {"transmit on port FFFFh", true, "", 0x0145, 0xFFFF, 0x0145, ""},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    SerialMachine m;
    EXPECT_EQ(Int14(0x0400, 0).ax, 0x1954);
    if (*c.caller_sends != '\0') {
      m.world.CallerSends(c.caller_sends);
      m.WaitMs(1);
    }
    m.world.SetCarrier(c.carrier);
    const pc::Registers r = Int14(c.ax, c.dx);
    EXPECT_EQ(r.ax, c.answer);
    EXPECT_EQ(r.bx, 0x1234);
    EXPECT_EQ(r.cx, 0x5678);
    EXPECT_EQ(r.dx, c.dx);
    m.machine.Delay(1);
    EXPECT_EQ(m.world.Sent(), c.sent);
  }
}

// A display file asks for the status before every byte it sends: a byte
// the caller sends in between is reported at the next ask after it has
// arrived, and hangs around until it is read.
TEST(ResidentFossil, StatusSeesAByteThatArrivesBetweenSends) {
  SerialMachine m;
  ASSERT_EQ(Int14(0x0400, 0).ax, 0x1954);
  std::string sent;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Int14(0x0300, 0).ah() & 0x01, 0) << "byte " << i;
    Int14(0x0100 | 'x', 0);
    sent += 'x';
  }
  m.world.CallerSends("\x0B");
  m.WaitMs(1);
  EXPECT_EQ(Int14(0x0300, 0).ah() & 0x01, 1);
  EXPECT_EQ(Int14(0x0141, 0).ah() & 0x01, 1);
  EXPECT_EQ(Int14(0x0200, 0).ax, 0x000B);
  EXPECT_EQ(Int14(0x0300, 0).ah() & 0x01, 0);
  EXPECT_EQ(m.world.Sent(), sent + "A");
}

}  // namespace
