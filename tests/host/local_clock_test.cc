#include "host/local_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

// Sets TZ for as long as it lives, and puts the one before back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* before = ::getenv("TZ")) {
      had_ = true;
      before_ = before;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (had_) {
      ::setenv("TZ", before_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  bool had_ = false;
  std::string before_;
};

// Every second of a stretch across a change of the zone's offset reads as
// the zone's rules say, although the rules are looked up once a minute:
// summer time starting and ending, zones a half and three quarters of an
// hour off UTC, and one whose offset had seconds in it.
TEST(LocalClock, EverySecondAcrossAnOffsetChangeIsTheZonesTime) {
  struct Case {
    const char* zone;
    time_t change;  // UTC
  };
  const Case cases[] = {
      {"UTC", 1'798'761'600},               // 2027-01-01 00:00: a new year
      {"Europe/Berlin", 1'806'195'600},     // 2027-03-28 01:00: summer time starts
      {"Europe/Berlin", 1'824'944'400},     // 2027-10-31 01:00: it ends
      {"America/St_Johns", 1'805'002'200},  // 2027-03-14 05:30, -3:30 to -2:30
      {"Asia/Kathmandu", 504'901'800},      // 1985-12-31 18:30: +5:30 to +5:45
      {"Africa/Monrovia", 63'593'070},      // 1972-01-07 00:44:30: -0:44:30 to 0:00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.change));
    ZoneScope zone(c.zone);
    host::LocalClock clock;
    for (time_t t = c.change - 150; t <= c.change + 150; ++t) {
      struct tm want {};
      ::localtime_r(&t, &want);
      const pc::DateTime got = clock.At(t);
      ASSERT_EQ(got.year, want.tm_year + 1900) << t;
      ASSERT_EQ(got.month, want.tm_mon + 1) << t;
      ASSERT_EQ(got.day, want.tm_mday) << t;
      ASSERT_EQ(got.weekday, want.tm_wday) << t;
      ASSERT_EQ(got.hour, want.tm_hour) << t;
      ASSERT_EQ(got.minute, want.tm_min) << t;
      ASSERT_EQ(got.second, want.tm_sec) << t;
    }
  }
}

}  // namespace
