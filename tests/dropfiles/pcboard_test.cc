// PCBOARD.SYS in both layouts, built byte by byte in the tests.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "drop_test_support.h"
#include "dropfiles/pcboard_mbf.h"
#include "runtime/halt.h"
#include "runtime/report.h"

using drop_test::Load;
using drop_test::ScreenText;
using testing_support::DoorHarness;

namespace {

// A Microsoft Binary Format single for a whole number, written the way the
// BASIC run-time stored it: the exponent biased by 128 with the mantissa in
// [0.5, 1) and its leading bit replaced by the sign.
std::array<std::uint8_t, 4> Mbf(double value) {
  std::array<std::uint8_t, 4> b{};
  // Zero has no leading mantissa bit to drop; an exponent byte of 0 stands for it, so the cleared
  // array is already right.
  if (value == 0) return b;
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
  // Subtracting 0.5 removes the leading bit, and 16777216 is 2 to the 24th. For 60, frexp gives
  // 0.9375 and exponent 6, so the fraction is 0.4375 * 16777216 = 700000h. With 6 + 128 = 86h, the
  // bytes are 00 00 70 86.
  const auto fraction = static_cast<std::uint32_t>(std::lround((mantissa - 0.5) * 16777216.0));
  b[0] = static_cast<std::uint8_t>(fraction);
  b[1] = static_cast<std::uint8_t>(fraction >> 8);
  // The fraction stays below 2 to the 23rd, so bit 7 of this byte is free for the sign.
  b[2] = static_cast<std::uint8_t>(((fraction >> 16) & 0x7F) | (value < 0 ? 0x80 : 0));
  b[3] = static_cast<std::uint8_t>(exponent + 128);
  return b;
}

// Builds a record of the first layout, starting from 128 blanks. The setters return the object, so
// a test can chain changes onto a standard record.
struct LayoutA {
  std::string bytes = std::string(128, ' ');
  LayoutA& Put(std::size_t at, std::string_view text) {
    // The text must end within the record: replace would lengthen the string past 128 bytes
    // otherwise. Offsets count from 0.
    bytes.replace(at, text.size(), text);
    return *this;
  }
  LayoutA& Times(double p, double q, double r) {
    const double values[] = {p, q, r};
    for (int i = 0; i < 3; ++i) {
      const auto m = Mbf(values[i]);
      // The three values lie one after another at offsets 72, 76 and 80.
      bytes.replace(72 + 4 * static_cast<std::size_t>(i), 4,
                    reinterpret_cast<const char*>(m.data()), 4);
    }
    return *this;
  }
};

// A caller whose time comes to (30000 + 3600 - 30600) / 60 = 50 minutes, the base that other tests
// alter in one or two fields.
LayoutA StandardA() {
  LayoutA a;
  a.Put(10, "96").Put(14, "JOHN SMITH").Put(57, "1").Times(30000, 3600, 30600);
  return a;
}

TEST(PcboardMbf, KnownBytes) {
  struct Case {
    std::array<std::uint8_t, 4> bytes;
    std::int64_t whole;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x70, 0x86}, 60},
      {{0x00, 0x00, 0x00, 0x81}, 1},
      {{0x00, 0x00, 0x80, 0x81}, -1},
      {{0x00, 0x00, 0x40, 0x82}, 3},
      {{0x00, 0x00, 0x00, 0x80}, 0},           // 0.5 is cut to 0
      {{0xFF, 0xFF, 0x7F, 0x00}, 0},           // exponent 0 is zero whatever follows
      {{0x00, 0x00, 0x00, 0xFF}, 2147483647},  // far beyond a long integer: clamped
      {{0x00, 0x00, 0x80, 0xFF}, -2147483647},
      // Around the binary point and the limit: every bit of the mantissa
      // whole, the largest that fits, the first beyond it, and bits cut off.
      {{0x00, 0x00, 0x00, 0x98}, 8388608},
      {{0xFF, 0xFF, 0x7F, 0x98}, 16777215},
      {{0xFF, 0xFF, 0x7F, 0x9F}, 2147483520},
      {{0x00, 0x00, 0x00, 0xA0}, 2147483647},
      {{0xFF, 0xFF, 0xFF, 0x9F}, -2147483520},
      {{0xFF, 0xFF, 0x7F, 0x97}, 8388607},
      {{0xFF, 0xFF, 0x7F, 0x81}, 1},
      {{0xFF, 0xFF, 0x7F, 0x01}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole);
    EXPECT_EQ(MbfWholeNumber(c.bytes.data()), c.whole);
  }
  for (double v : {30000.0, 3600.0, 30600.0, -40.0, 86399.0}) {
    EXPECT_EQ(MbfWholeNumber(Mbf(v).data()), static_cast<std::int64_t>(v)) << v;
  }
}

TEST(PcboardMbf, RoundHalfEven) {
  // Exact halves go to the even neighbour on both sides of zero: 90 / 60 = 1.5 and 150 / 60 = 2.5
  // both give 2, and -30 / 60 gives 0. Anything past the half rounds away, as 31 does to 1.
  const std::array<std::int64_t, 2> cases[] = {{90, 2}, {150, 2},    {30, 0},   {31, 1},
                                               {89, 1}, {-30, 0},    {-90, -2}, {-91, -2},
                                               {0, 0},  {-2400, -40}};
  for (const auto& [seconds, minutes] : cases)
    EXPECT_EQ(RoundHalfEven(seconds, 60), minutes) << seconds;
}

TEST(PcboardA, FixtureFillsTheCaller) {
  DoorHarness h;
  h.WriteFile("PCBOARD.SYS", StandardA().bytes);
  const auto r = Load(h, KindPcboardA, [] {
    DoorSession.SecurityLevel = 99;
    DoorSession.ComPort = 3;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(DoorSession.UserFirstName, "JOHN");
  EXPECT_EQ(DoorSession.UserLastName, "SMITH");
  EXPECT_EQ(DoorSession.BaudRate, 9600);
  EXPECT_FALSE(DoorSession.LocalMode);
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsAnsi);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 50);
  EXPECT_EQ(DoorSession.SecurityLevel, 0);
  EXPECT_EQ(DoorSession.ComPort, 3);  // this layout leaves the port alone
  EXPECT_EQ(ScreenText(h).find("Opening"), std::string::npos);
}

TEST(PcboardA, RateCodes) {
  struct Case {
    std::string code;
    std::int32_t rate;
    bool local;
  };
  // Five two-character codes are known, and whatever else stands there means 300 baud. A blank
  // field is not a local caller; that takes the "L".
  const Case cases[] = {{"96", 9600, false}, {"19", 19200, false}, {"12", 1200, false},
                        {"24", 2400, false}, {"48", 4800, false},  {"38", 300, false},
                        {"14", 300, false},  {"L ", 300, true},    {"  ", 300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rate code \"" + c.code + "\"");
    DoorHarness h;
    h.WriteFile("PCBOARD.SYS", StandardA().Put(10, c.code).bytes);
    ASSERT_TRUE(Load(h, KindPcboardA).returned);
    EXPECT_EQ(DoorSession.BaudRate, c.rate);
    EXPECT_EQ(DoorSession.LocalMode, c.local);
  }
}

TEST(PcboardA, TimeRule) {
  struct Case {
    double p, q, r;
    std::int16_t minutes;
  };
  // The minutes are (P + Q - R) / 60, rounded half to even and held in one byte. In the second
  // row, 30000 + 3600 - 36000 = -2400 gives -40, and 256 - 40 = 216. Values above 255 are held at
  // 255, but negative ones wrap, so a small overrun turns into a large limit.
  const Case cases[] = {
      {30000, 3600, 30600, 50},
      {30000, 3600, 36000, 216},     // -40 keeps its low 8 bits
      {0, 90, 0, 2},                 // 1.5 goes to the even 2
      {0, 150, 0, 2},                // 2.5 goes to the even 2
      {0, 210, 0, 4},                // 3.5 goes to 4
      {0, 0, 60, 255},               // -1 wraps to 255
      {0, 60 * 300, 0, 255},         // more than 255 is 255
      {100.75, 3600.9, 100.25, 60},  // each value is cut before the sums
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("P " + std::to_string(c.p) + " Q " + std::to_string(c.q) + " R " +
                 std::to_string(c.r));
    DoorHarness h;
    h.WriteFile("PCBOARD.SYS", StandardA().Times(c.p, c.q, c.r).bytes);
    ASSERT_TRUE(Load(h, KindPcboardA).returned);
    EXPECT_EQ(DoorSession.TimeLimitMinutes, c.minutes);
  }
}

TEST(PcboardA, NamesAndGraphics) {
  DoorHarness h;
  h.WriteFile("PCBOARD.SYS",
              StandardA()
                  .Put(14, std::string("john\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 25))
                  .Put(57, "0")
                  .bytes);
  ASSERT_TRUE(Load(h, KindPcboardA).returned);
  EXPECT_EQ(DoorSession.UserFirstName, "JOHN");
  EXPECT_EQ(DoorSession.UserLastName, "");
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsNone);
  EXPECT_FALSE(DoorSession.AnsiCapable);
}

// Builds a record of the second layout. The constructor fills in a complete remote caller, and a
// test then overwrites just the fields it is about.
struct LayoutB {
  std::string bytes = std::string(128, ' ');
  LayoutB() {
    Put(11, "Y")
        .Put(13, "14400")
        .Put(18, "     ")
        .Put(25, "JOHN")
        .Put(84, "JOHN SMITH")
        .Put(125, "2");
    Minutes(75);
    // No flag bit is set at the start; the RIP tests put their own value here.
    bytes[127] = '\0';
  }
  LayoutB& Put(std::size_t at, std::string_view text) {
    bytes.replace(at, text.size(), text);
    return *this;
  }
  LayoutB& Minutes(int m) {
    // The minutes are a 16-bit number, low byte first: 75 is stored as 4B 00.
    bytes[109] = static_cast<char>(m & 0xFF);
    bytes[110] = static_cast<char>(m >> 8);
    return *this;
  }
};

TEST(PcboardB, FixtureFillsTheCaller) {
  DoorHarness h;
  h.WriteFile("PCBoard.Sys", LayoutB().bytes);
  ASSERT_TRUE(Load(h, KindPcboardB).returned);
  EXPECT_EQ(DoorSession.UserFirstName, "JOHN");
  EXPECT_EQ(DoorSession.UserLastName, "SMITH");
  EXPECT_EQ(DoorSession.BaudRate, 14400);
  EXPECT_EQ(DoorSession.ComPort, 2);
  EXPECT_FALSE(DoorSession.LocalMode);
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsAnsi);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 75);
  EXPECT_EQ(DoorSession.SecurityLevel, 50);
}

TEST(PcboardB, RateAndPort) {
  struct Case {
    std::string rate, local, port;
    std::int32_t baud;
    std::uint8_t com;
  };
  // A "Local" marker clears both rate and port, although 14400 and 2 are given. A rate that is no
  // number drops the port as well, while a bad port leaves the rate alone. The field may be padded
  // on either side, so "2400 " counts here, unlike in ParseNumber.
  const Case cases[] = {
      {"14400", "     ", "2", 14400, 2}, {"2400 ", "     ", "1", 2400, 1},
      {"14400", "Local", "2", 0, 0},     {"14400", "LOCAL", "2", 14400, 2},  // exact comparison
      {"abc  ", "     ", "2", 0, 0},     {"14400", "     ", "x", 14400, 0},
      {" 9600", "     ", "1", 9600, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rate \"" + c.rate + "\" local \"" + c.local + "\" port \"" + c.port + "\"");
    DoorHarness h;
    h.WriteFile("PCBoard.Sys", LayoutB().Put(13, c.rate).Put(18, c.local).Put(125, c.port).bytes);
    ASSERT_TRUE(Load(h, KindPcboardB).returned);
    EXPECT_EQ(DoorSession.BaudRate, c.baud);
    EXPECT_EQ(DoorSession.ComPort, c.com);
    // Either zero alone makes the session local, as the row with port "x" shows at 14400 baud.
    EXPECT_EQ(DoorSession.LocalMode, c.com == 0 || c.baud == 0);
  }
}

// Graphics is 3 for "Y" and 1 for the other codes tried. For the RIP kind, bit 1 of byte 127
// overrides this with 5; 7Dh has every lower bit but that one set, so "Y" still gives 3.
TEST(PcboardB, GraphicsAndRipBit) {
  struct Case {
    std::uint8_t kind;
    char code;
    char flags;
    std::uint8_t graphics;
  };
  const Case cases[] = {
      {KindPcboardB, 'Y', 0, 3},       {KindPcboardB, 'N', 0, 1}, {KindPcboardB, '7', 0, 1},
      {KindPcboardB, 'X', 0, 1},       {KindPcboardB, 'N', 2, 1},  // PCBoard B ignores the RIP bit
      {KindPcboardBRip, 'N', 2, 5},     // PCBoard B with RIP honours it whatever byte 11 holds
      {KindPcboardBRip, 'Y', 0x7D, 3},  // other bits are not RIP
      {KindPcboardBRip, 'Y', 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " code " + c.code + " flags " +
                 std::to_string(c.flags));
    DoorHarness h;
    LayoutB b;
    b.bytes[11] = c.code;
    b.bytes[127] = c.flags;
    h.WriteFile("PCBoard.Sys", b.bytes);
    ASSERT_TRUE(Load(h, c.kind).returned);
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics);
  }
}

TEST(PcboardB, Names) {
  struct Case {
    std::string first_field, full_field;
    std::string first, last;
  };
  // The first name comes from its own field, and the last name is what follows the first blank of
  // the full name. Inner blanks are kept, so "MARY ANN SMITH" leaves "ANN SMITH", where the first
  // layout would give "ANNSMITH".
  const Case cases[] = {
      {"john", "john smith", "JOHN", "SMITH"},
      {"  MARY", "MARY ANN SMITH", "MARY", "ANN SMITH"},
      {"X", "ABCDEFGHIJKLMNOPQRSTUVWXY", "X",
       "ABCDEFGHIJKLMNOPQ"},                                   // no blank: all of it, cut to 17
      {std::string(15, ' '), std::string(25, ' '), " ", " "},  // padding down to one character
      {std::string("\0\0AL", 4), std::string("AL JONES\0\0\0", 11), "AL",
       "JONES"},  // NUL is padding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.full_field + "\"");
    DoorHarness h;
    // Each field is blanked before its value goes in, because the standard caller is already
    // there: "X" put over "JOHN" would read "XOHN".
    h.WriteFile("PCBoard.Sys", LayoutB()
                                   .Put(25, std::string(15, ' '))
                                   .Put(25, c.first_field)
                                   .Put(84, std::string(25, ' '))
                                   .Put(84, c.full_field)
                                   .bytes);
    ASSERT_TRUE(Load(h, KindPcboardB).returned);
    EXPECT_EQ(DoorSession.UserFirstName, c.first);
    EXPECT_EQ(DoorSession.UserLastName, c.last);
  }
}

TEST(Pcboard, MissingFileMessages) {
  const std::pair<std::uint8_t, std::string> cases[] = {
      {KindPcboardA, "ERROR: Can't read system file PCBOARD.SYS"},
      {KindPcboardB, "ERROR: ... Unable to open pcboard.sys file..."},
      {KindPcboardBRip, "ERROR: ... Unable to open pcboard.sys file..."},
  };
  for (const auto& [kind, message] : cases) {
    SCOPED_TRACE(message);
    DoorHarness h;
    // No file was written. The exit code is 0 here, unlike the 100 of a file that opens but is too
    // short, and the wording depends on the layout.
    const auto r = Load(h, kind);
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(ScreenText(h).find(message), std::string::npos);
  }
}

// Keeps the last line the sink received, since each report replaces the one before.
std::string terminal_report;

TEST(Pcboard, ShortFileIsAReadErrorAndStoresNothing) {
  runtime::SetTerminalReportSink([](std::string_view line) { terminal_report = line; });
  for (int kind : {KindPcboardA, KindPcboardBRip, KindPcboardB}) {
    for (std::size_t size : {0, 1, 127}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(size) + " bytes");
      DoorHarness h;
      h.WriteFile("PCBOARD.SYS", StandardA().bytes.substr(0, size));
      const auto r = Load(h, static_cast<std::uint8_t>(kind), [] {
        DoorSession.UserFirstName = "BEFORE";
        DoorSession.SecurityLevel = 7;
      });
      EXPECT_FALSE(r.returned);
      EXPECT_EQ(r.exit_code, 100);
      EXPECT_EQ(runtime::ErrorCode, 100);
      EXPECT_EQ(DoorSession.UserFirstName, "BEFORE");
      EXPECT_EQ(DoorSession.SecurityLevel, kind == 4 ? 0 : 7);
      EXPECT_EQ(ScreenText(h).find("ERROR"), std::string::npos);
      // The run-time's own report, on the local screen and for the
      // program's terminal.
      EXPECT_EQ(terminal_report,
                "Runtime error 100 (disk read error): PCBOARD.SYS is under 128 bytes");
      EXPECT_NE(ScreenText(h).find("Runtime error 100 (disk read error): PCBOARD.SYS is under"),
                std::string::npos)
          << ScreenText(h);
      terminal_report.clear();
    }
  }
  runtime::SetTerminalReportSink(nullptr);
}

TEST(Pcboard, LongerFileUsesTheFirstRecord) {
  DoorHarness h;
  // The file has 1128 bytes; the 1000 after the first record must neither be an error nor reach
  // the names.
  h.WriteFile("PCBoard.Sys", LayoutB().bytes + std::string(1000, 'Z'));
  ASSERT_TRUE(Load(h, KindPcboardB).returned);
  EXPECT_EQ(DoorSession.UserLastName, "SMITH");
}

}  // namespace
