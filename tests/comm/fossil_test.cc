// The FOSSIL interface: the registers it loads for each rate, the driver
// information it reads back, and the BNU case.
#include <gtest/gtest.h>

#include <string>

#include "comm/fossil.h"
#include "comm/front.h"
#include "testing/serial_machine.h"

namespace {

using namespace std::string_literals;
using serial_test::Int14Recorder;
using serial_test::SerialMachine;

struct RateCase {
  // The rate asked for, which need not be one the driver knows: the table also has 110, 38401 and
  // -5.
  std::int32_t rate;
  std::uint8_t al;         // FossilSetRate
  std::uint8_t bnu_al;     // FossilSetRateBnu
  bool marker;             // BX = CX = 69DCh with BNU
  std::int32_t line_rate;  // what the emulated driver then sets the line to
  std::int32_t bnu_line_rate;
};

// Both calls run on the same open port, one after the other. The line rate is therefore checked
// after each call, before the next one overwrites it.
TEST(FossilRates, BothTablesLoadTheirCodesAndTheDriverSetsTheLine) {
  // The rate code sits in the top three bits of AL and the low five stay 03h: A3h is code 5 for
  // 2400, 23h is code 1 for 38400. Rates up to 38400 without a code of their own, such as 110,
  // 14400 and -5, load code 0, which is 19200. With the marker in BX and CX, 63h means 57600
  // instead of 600 and 83h means 115200 instead of 1200.
  const RateCase cases[] = {
      {300, 0x43, 0x43, false, 300, 300},
      {600, 0x63, 0x63, false, 600, 600},
      {1200, 0x83, 0x83, false, 1200, 1200},
      {2400, 0xA3, 0xA3, false, 2400, 2400},
      {4800, 0xC3, 0xC3, false, 4800, 4800},
      {9600, 0xE3, 0xE3, false, 9600, 9600},
      {14400, 0x03, 0x03, false, 19200, 19200},
      {110, 0x03, 0x03, false, 19200, 19200},
      {19200, 0x03, 0x03, false, 19200, 19200},
      {38400, 0x23, 0x23, false, 38400, 38400},
      // Above 38400 a standard FOSSIL is asked for its fastest rate, 38400,
      // never for the 300, 600 or 1200 bit/s its codes 40h to 80h mean.
      {38401, 0x23, 0x63, true, 38400, 57600},
      {57600, 0x23, 0x63, true, 38400, 57600},
      {76800, 0x23, 0x83, true, 38400, 115200},
      {115200, 0x23, 0x83, true, 38400, 115200},
      {230400, 0x23, 0x83, true, 38400, 115200},
      {-5, 0x03, 0x03, false, 19200, 19200},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rate " << c.rate);
    SerialMachine m;
    FossilPortIndex = 1;
    ASSERT_TRUE(FossilInit());
    // The recorder empties its shared list when it is made, so each case sees only its own calls.
    Int14Recorder rec;
    FossilSetRate(c.rate);
    EXPECT_EQ(m.world.RateBps(), c.line_rate);
    FossilSetRateBnu(c.rate);
    EXPECT_EQ(m.world.RateBps(), c.bnu_line_rate);
    const auto calls = Int14Recorder::Of(0x00);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].al(), c.al);
    EXPECT_EQ(calls[0].bx, 0);
    EXPECT_EQ(calls[1].al(), c.bnu_al);
    EXPECT_EQ(calls[1].bx, c.marker ? 0x69DC : 0);
    EXPECT_EQ(calls[1].cx, c.marker ? 0x69DC : 0);
    for (const auto& r : calls) EXPECT_EQ(r.dx, 1);
  }
}

// The recorder is in place before the driver is selected, so the list shows the whole life of the
// port, from the information call to the close.
TEST(FossilCalls, EachOperationCallsItsFunctionOnThePortIndex) {
  SerialMachine m;
  Int14Recorder rec;
  runtime::Text255 info;
  CommSelectFossil(info);
  CommOpen(3);
  EXPECT_TRUE(CommOpenOk);
  CommSendByte('A');
  std::uint8_t b = 0;
  CommReceiveByte(b);
  CommPurgeOutput();
  CommDrainOutput();
  CommClose(3);
  std::vector<int> functions;
  std::vector<int> ports;
  for (const auto& r : Int14Recorder::calls()) {
    functions.push_back(r.ah());
    ports.push_back(r.dx);
  }
  // Selecting calls 1Bh, opening calls 05h and then 04h, and sending calls 01h. Receiving stops at
  // the status call 03h because no byte waits, so the read function 02h does not appear. Purge,
  // drain and close add 09h, 08h and 05h.
  EXPECT_EQ(functions, (std::vector<int>{0x1B, 0x05, 0x04, 0x01, 0x03, 0x09, 0x08, 0x05}));
  // Port 3 goes to the driver as index 2, since DX counts from 0.
  EXPECT_EQ(ports, (std::vector<int>{0, 2, 2, 2, 2, 2, 2, 2}))
      << "the information record comes from port index 0, before the open";
  EXPECT_EQ(Int14Recorder::Of(0x04)[0].bx, 0) << "no Ctrl-C flag";
  // CX is the room offered for the information record, which is 19 bytes long in the FOSSIL
  // layout.
  EXPECT_EQ(Int14Recorder::Of(0x1B)[0].cx, 19);
  EXPECT_EQ(m.world.Sent(), "A");
}

struct InfoCase {
  std::string identification;
  std::string text;  // what FossilDriverInfo gives
  bool bnu;
};

// The limit of 62 counts the zero byte: 61 characters and their zero just fit, while 62 characters
// leave no room for it. In the 70-byte name "BNU" starts at byte 63, so it is cut off and the
// driver is not taken for BNU. The search ignores case but wants the three letters together.
TEST(FossilDriverInfo, TheIdentificationKeepsItsZeroByteUpTo62Bytes) {
  const std::string s61(61, 'i');
  const std::string s62(62, 'j');
  const std::string s70 = std::string(62, 'k') + "BNU tail";
  const InfoCase cases[] = {
      {"Quilbo FOSSIL driver 5.00", "Quilbo FOSSIL driver 5.00\0"s, false},
      {"", "\0"s, false},
      {s61, s61 + "\0"s, false},
      {s62, s62, false},
      {s70, std::string(62, 'k'), false},
      {"BNU 1.70 FOSSIL", "BNU 1.70 FOSSIL\0"s, true},
      {"the bnu driver", "the bnu driver\0"s, true},
      {"B N U", "B N U\0"s, false},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.identification);
    pc::Profile p;
    p.fossil_id = c.identification;
    SerialMachine m(p);
    std::uint16_t in_size = 0, in_free = 0, out_size = 0, out_free = 0;
    runtime::Text255 text;
    FossilDriverInfo(in_size, in_free, out_size, out_free, text);
    EXPECT_EQ(text.str(), c.text);
    EXPECT_EQ(in_size, pc::CallerLine::kBufferBytes);
    // Nothing has been received yet, so the whole input buffer is free.
    EXPECT_EQ(in_free, in_size);
    EXPECT_EQ(out_size, pc::Int14Fossil::kOutputBufferBytes);
    runtime::Text255 selected;
    CommSelectFossil(selected);
    EXPECT_EQ(selected.str(), c.text) << "the text is returned as the driver gave it";
    EXPECT_EQ(BnuFossil, c.bnu);
    EXPECT_EQ(CommMethod, Fossil);
  }
}

// The result is the same as for a driver with an empty identification, so this text alone cannot
// tell the two apart.
TEST(FossilDriverInfo, NoDriverGivesOneZeroByte) {
  SerialMachine m(serial_test::ProfileWith(pc::Int14Driver::kNone));
  runtime::Text255 text;
  CommSelectFossil(text);
  EXPECT_EQ(text.str(), "\0"s);
  EXPECT_FALSE(BnuFossil);
}

// Selecting the driver sets BnuFossil from the identification, so it has to come before the rate
// is set. Without that flag 57600 would go out as 23h and the line would run at 38400.
TEST(FossilBnu, TheFrontUsesTheBnuRateCallForABnuDriver) {
  pc::Profile p;
  p.fossil_id = "BNU FOSSIL driver";
  SerialMachine m(p);
  runtime::Text255 info;
  CommSelectFossil(info);
  CommOpen(1);
  ASSERT_TRUE(CommOpenOk);
  Int14Recorder rec;
  CommSetRate(57600);
  ASSERT_EQ(Int14Recorder::Of(0x00).size(), 1u);
  EXPECT_EQ(Int14Recorder::Of(0x00)[0].al(), 0x63);
  EXPECT_EQ(Int14Recorder::Of(0x00)[0].bx, 0x69DC);
  EXPECT_EQ(m.world.RateBps(), 57600);
}

}  // namespace
