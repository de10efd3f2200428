// The hello a door gives quilbo-spy: what goes in comes out, and a message
// of the wrong kind, version or length is refused whole.
#include <gtest/gtest.h>

#include "host/monitor_protocol.h"

namespace {

TEST(MonitorProtocol, HelloRoundTripsAndRefusesWhatIsNotOne) {
  host::NodeInfo info;
  info.node = 200;
  info.started = true;
  info.local = true;
  info.time_left_minutes = -3;  // a caller given less time than was used
  info.since_unix = 1'800'000'000;
  info.watchers = 3;
  info.places = 8;
  // The hex escape ends at \x84 because 's' is no hex digit. A name whose next letter is a to f
  // would be swallowed into the escape, so such a literal has to be split in two.
  info.name = "Tess \x84ster";  // code page 437 stays as it is
  const std::vector<std::uint8_t> hello = host::EncodeHello(info);
  host::NodeInfo back;
  // ASSERT stops the test here, since after a refusal the checks below would only compare fields
  // that were never decoded.
  ASSERT_TRUE(host::DecodeHello(hello.data(), hello.size(), back));
  EXPECT_EQ(back.node, 200);
  EXPECT_TRUE(back.started);
  EXPECT_TRUE(back.local);
  EXPECT_EQ(back.time_left_minutes, -3);
  EXPECT_EQ(back.since_unix, 1'800'000'000);
  EXPECT_EQ(back.watchers, 3);
  EXPECT_EQ(back.places, 8);
  EXPECT_EQ(back.name, info.name);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> message;
  };
  // Each bad message below but the empty one and the bare header is the valid hello with a single
  // change, so a refusal can only come from that change. One byte missing and one byte extra pin
  // the length from both sides.
  std::vector<std::uint8_t> short_one(hello.begin(), hello.end() - 1);
  std::vector<std::uint8_t> long_one = hello;
  long_one.push_back('x');
  std::vector<std::uint8_t> other_version = hello;
  other_version[1] = host::kSpyProtocolVersion + 1;
  std::vector<std::uint8_t> other_kind = hello;
  other_kind[0] = 'S';
  std::vector<std::uint8_t> unknown_flag = hello;
  // OR keeps the flag bits the valid hello already has and adds one the decoder does not know.
  unknown_flag[3] |= 4;
  const Case cases[] = {{"empty", {}},
                        {"cut short", short_one},
                        {"too long", long_one},
                        {"another version", other_version},
                        {"another kind", other_kind},
                        {"a flag nobody knows", unknown_flag},
                        {"only the header", {'H', host::kSpyProtocolVersion, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::NodeInfo decoded;
    // For the empty case data() may be null and the size is 0, so the decoder has to look at the
    // size before it reads a byte.
    EXPECT_FALSE(host::DecodeHello(c.message.data(), c.message.size(), decoded));
  }
}

// What a socket says reaches a terminal as printable ASCII, bounded.
TEST(MonitorProtocol, TextFromASocketIsShownSafely) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string shown;
  };
  // A backslash is escaped too, as \x5C, so text that spells out an escape can't be confused with
  // an escaped byte. The limit does not count the dots: 300 letters with a limit of 200 give 200
  // letters and "...", 203 characters in all.
  const Case cases[] = {
      {"node 1 is busy", 200, "node 1 is busy"},
      {"\x1b]0;owned\x07\x1b[2J", 200, "\\x1B]0;owned\\x07\\x1B[2J"},
      {"a\\b\r\n\x7f\xff", 200, "a\\x5Cb\\x0D\\x0A\\x7F\\xFF"},
      {std::string(300, 'A'), 200, std::string(200, 'A') + "..."},
      {"", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(host::VisibleText(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size(),
                                c.max),
              c.shown);
  }
  const std::string refusal = "N\x1b[2Jgo away";
  const host::DoorMessage message = host::DecodeDoorMessage(
      reinterpret_cast<const std::uint8_t*>(refusal.data()), refusal.size());
  // The leading 'N' selects the refusal and is not part of its text; the rest comes out escaped
  // just as VisibleText does it.
  EXPECT_EQ(message.kind, host::DoorMessage::Kind::kRefusal);
  EXPECT_EQ(message.refusal, "\\x1B[2Jgo away");
}

// The spy's requests as the door reads them; anything else is no request.
TEST(MonitorProtocol, RequestsAreReadWholeOrNotAtAll) {
  using Kind = host::SpyRequest::Kind;
  struct Case {
    std::string message;
    Kind kind;
    bool keys;
  };
  // A key request is exactly 'K' and two bytes, so "K\x1b" is one short. Only "WK" sets keys;
  // every other row, refused ones included, expects it false.
  const Case cases[] = {
      {"L", Kind::kList, false},        {"WK", Kind::kWatch, true},
      {"WR", Kind::kWatch, false},      {std::string("K\x1b\x01"), Kind::kKey, false},
      {"", Kind::kInvalid, false},      {"LL", Kind::kInvalid, false},
      {"Wz", Kind::kInvalid, false},    {"WKK", Kind::kInvalid, false},
      {"K\x1b", Kind::kInvalid, false}, {"H", Kind::kInvalid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const host::SpyRequest request = host::DecodeSpyRequest(
        reinterpret_cast<const std::uint8_t*>(c.message.data()), c.message.size());
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.keys, c.keys);
  }
}

}  // namespace
