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
  info.name = "Tess \x84ster";  // code page 437 stays as it is
  const std::vector<std::uint8_t> hello = host::EncodeHello(info);
  host::NodeInfo back;
  ASSERT_TRUE(host::DecodeHello(hello.data(), hello.size(), back));
  EXPECT_EQ(back.node, 200);
  EXPECT_TRUE(back.started);
  EXPECT_TRUE(back.local);
  EXPECT_EQ(back.time_left_minutes, -3);
  EXPECT_EQ(back.since_unix, 1'800'000'000);
  EXPECT_EQ(back.name, info.name);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> message;
  };
  std::vector<std::uint8_t> short_one(hello.begin(), hello.end() - 1);
  std::vector<std::uint8_t> long_one = hello;
  long_one.push_back('x');
  std::vector<std::uint8_t> other_version = hello;
  other_version[1] = host::kSpyProtocolVersion + 1;
  std::vector<std::uint8_t> other_kind = hello;
  other_kind[0] = 'S';
  const Case cases[] = {{"empty", {}},
                        {"cut short", short_one},
                        {"too long", long_one},
                        {"another version", other_version},
                        {"another kind", other_kind},
                        {"only the header", {'H', host::kSpyProtocolVersion, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::NodeInfo decoded;
    EXPECT_FALSE(host::DecodeHello(c.message.data(), c.message.size(), decoded));
  }
}

}  // namespace
