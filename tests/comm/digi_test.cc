// The DigiBoard interface: rate codes, what open and line setting load, the
// modem-control restore, receive errors and the description line.
#include <gtest/gtest.h>

#include <string>

#include "comm/digi.h"
#include "comm/front.h"
#include "testing/serial_machine.h"

namespace {

using namespace std::string_literals;
using serial_test::Int14Recorder;
using serial_test::ProfileWith;
using serial_test::SerialMachine;

TEST(DigiRateCode, FirstMatchingRowWins) {
  // A rate between two rows takes the next higher row's code: 4801 gives 07h, as 9600 does, and
  // 14400 gives 08h, as 19200 does. 1800 has a code of its own, and zero and negative rates end at
  // the code for 110.
  const std::pair<std::int32_t, int> cases[] = {
      {1800, 0x11},  {14400, 0x08}, {115200, 0x0C}, {110, 0x00},   {300, 0x02},
      {600, 0x03},   {1200, 0x04},  {2400, 0x05},   {4800, 0x06},  {4801, 0x07},
      {9600, 0x07},  {19200, 0x08}, {38400, 0x09},  {57600, 0x0A}, {57601, 0x0B},
      {76800, 0x0B}, {76801, 0x0C}, {0, 0x00},      {-300, 0x00},
  };
  for (const auto& [rate, code] : cases) EXPECT_EQ(DigiRateCode(rate), code) << rate;
}

TEST(DigiCalls, OpenAndLineSettingLoadTheirRegisters) {
  SerialMachine m(ProfileWith(pc::Int14Driver::kDigi));
  Int14Recorder rec;
  runtime::Text255 info;
  CommSelectDigi(info);
  // Selecting the driver makes calls of its own. Dropping them lets the indexes below count from
  // the open.
  Int14Recorder::calls().clear();
  CommOpen(2);
  CommSetRate(38400);
  ASSERT_TRUE(CommOpenOk);
  std::vector<int> functions;
  for (const auto& r : Int14Recorder::calls()) {
    functions.push_back(r.ah());
    // Ports count from 1 in the front and from 0 in DX, so port 2 is passed as 1.
    EXPECT_EQ(r.dx, 1);
  }
  EXPECT_EQ(functions, (std::vector<int>{0x0C, 0xF4, 0x05, 0x04, 0x05, 0x09}));
  const auto& calls = Int14Recorder::calls();
  EXPECT_EQ(calls[1].al(), 0x00);
  EXPECT_EQ(calls[2].al(), 0x00) << "read modem control";
  // This refers into the recorder's own vector, so it must be read before the calls are cleared
  // further down.
  const pc::Registers& init = calls[3];
  EXPECT_EQ(init.al(), 0x00);
  EXPECT_EQ(init.bh(), 0);
  EXPECT_EQ(init.bl(), 0);
  EXPECT_EQ(init.ch(), 3);
  // 09h is the code DigiRateCode gives for 38400.
  EXPECT_EQ(init.cl(), 0x09);
  EXPECT_EQ(calls[4].al(), 0x01) << "write modem control back";
  // Bit 0 is DTR and bit 1 is RTS, so 03h means both are on.
  EXPECT_EQ(calls[4].bl(), 0x03) << "DTR and RTS as the BBS left them";
  EXPECT_EQ(m.world.RateBps(), 38400);
  EXPECT_FALSE(DigiTransmitReady) << "the first send asks for status first";
  // Clearing again makes front() the first call of the send, which has to be the status request
  // 03h because DigiTransmitReady is still false.
  Int14Recorder::calls().clear();
  CommSendByte('Z');
  EXPECT_EQ(Int14Recorder::calls().front().ah(), 0x03);
  EXPECT_EQ(m.world.Sent(), "Z");
  CommPurgeOutput();
  CommDrainOutput();
  // The purge and the drain both show up as function 11h, hence two calls since the last clear.
  EXPECT_EQ(Int14Recorder::Of(0x11).size(), 2u);
}

TEST(DigiCalls, ModemControlIsWrittenBackAsReadAtOpen) {
  SerialMachine m(ProfileWith(pc::Int14Driver::kDigi));
  Int14Recorder rec;
  // The two flags are set by hand, without an open, and differ so that swapped bits would show:
  // DTR alone must give BL = 01h.
  DigiDtr = true;
  DigiRts = false;
  DigiRestoreModemControl();
  ASSERT_EQ(Int14Recorder::Of(0x05).size(), 1u);
  EXPECT_EQ(Int14Recorder::Of(0x05)[0].bl(), 0x01);
  EXPECT_TRUE(m.world.Dtr());
  EXPECT_FALSE(m.world.Rts());
}

// The interrupt handler is a plain function and can capture nothing, so the status to report and
// the driver to call reach it through globals.
std::uint8_t g_receive_status = 0;
pc::InterruptVector g_driver = nullptr;
void ReceiveWithStatus(pc::Registers& r) {
  if (r.ah() == 0x02) {
    // The driver runs first and delivers the byte in its registers; then AH alone is replaced, so
    // the receive routine sees a real byte with a chosen status.
    g_driver(r);
    r.set_ah(g_receive_status);
    return;
  }
  g_driver(r);
}

TEST(DigiReceive, BytesWithLineErrorsAreDiscarded) {
  // A status with 80h, 08h, 04h or 02h loses the byte, while 01h, 10h and 60h let it through.
  const std::pair<std::uint8_t, bool> cases[] = {
      {0x00, true},  {0x01, true},  {0x60, true},  {0x80, false},
      {0x08, false}, {0x04, false}, {0x02, false}, {0x10, true},
  };
  for (const auto& [status, taken] : cases) {
    SerialMachine m(ProfileWith(pc::Int14Driver::kDigi));
    // The driver's vector must be fetched before the hook replaces it, or ReceiveWithStatus would
    // call itself without end.
    g_driver = pc::GetIntVec(0x14);
    pc::VectorHook hook(0x14, ReceiveWithStatus);
    g_receive_status = status;
    m.world.CallerSends("Q");
    m.WaitMs(1);
    // The odd start value proves that a refused byte is stored as 0 and not just left alone.
    std::uint8_t b = 0xEE;
    EXPECT_EQ(DigiReceiveByte(b), taken) << int(status);
    EXPECT_EQ(b, taken ? 'Q' : 0) << int(status);
  }
}

// One driver set-up and the exact description line it must give, including any zero byte inside
// it.
struct DescribeCase {
  const char* name;
  std::string driver_name;
  int adapter;
  int refused_al;  // the self-description call refused, -1 none
  std::string text;
};

TEST(DigiDescribe, BuildsTheLineFromThreeCalls) {
  // The name field takes 8 bytes: "DigiBoard PC/8e" is cut to "DigiBoar", and "Digi7ch" fills it
  // with its closing zero. An adapter number without a name is printed as a digit, so 6 gives
  // "68". The s suffix keeps text after a zero byte, where a plain literal would stop.
  const DescribeCase cases[] = {
      {"name cut to 8", "DigiBoard PC/8e", 3, -1, "DigiBoar Version[301] : PC/Xe8"},
      {"7 keep the zero", "Digi7ch", 1, -1, "Digi7ch\0 Version[301] : COM/Xi8"s},
      {"unknown adapter", "XYZ", 6, -1, "XYZ\0 Version[301] : 68"s},
      {"adapter 0", "12345678", 0, -1, "12345678 Version[301] : 08"},
      {"version refused", "Digi", 5, 0x01, "Digi\0PC/Xm "s},
      {"name refused", "Digi", 2, 0xFF, " Version[301] : MC/Xi8"},
      {"adapter refused", "Digi", 2, 0x02, "Digi\0 Version[301] : 8"s},
  };
  for (const DescribeCase& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Profile p = ProfileWith(pc::Int14Driver::kDigi);
    p.digi_name = c.driver_name;
    p.digi_adapter = c.adapter;
    SerialMachine m(p);
    Int14Recorder rec;
    // Refusing by AL fails one of the three 06h calls and lets the others answer. The recorder's
    // destructor lifts the refusal, so it cannot reach the next case.
    if (c.refused_al >= 0) Int14Recorder::Refuse(0x06, c.refused_al);
    runtime::Text255 text;
    CommSelectDigi(text);
    EXPECT_EQ(text.str(), c.text);
    EXPECT_EQ(CommMethod, Digi);
    for (const auto& r : Int14Recorder::calls()) EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(Int14Recorder::Of(0x06).back().bx, 0);
  }
}

// With no driver to answer, the name, version and adapter parts all drop out and a single blank is
// left.
TEST(DigiDescribe, NoDriverLeavesOneBlank) {
  SerialMachine m(ProfileWith(pc::Int14Driver::kNone));
  runtime::Text255 text;
  CommSelectDigi(text);
  EXPECT_EQ(text.str(), " ");
}

}  // namespace
