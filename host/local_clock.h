// The local date and time of day, as the door's clock reads it many times a
// second (the DOS time, the status line's clock).
#pragma once

#include <time.h>

#include <algorithm>

#include "pc/world.h"

namespace host {

// The local time of day. The zone's rules are looked up once a minute: a
// zone whose offset from UTC is whole minutes changes it only at the start
// of a minute, so within one the local time moves on with UTC's seconds.
class LocalClock {
 public:
  pc::DateTime At(time_t utc_seconds) {
    const time_t minute = utc_seconds / 60;
    if (minute != minute_ || utc_seconds < 0) {
      struct tm t {};
      ::localtime_r(&utc_seconds, &t);
      known_.year = t.tm_year + 1900;
      known_.month = t.tm_mon + 1;
      known_.day = t.tm_mday;
      known_.weekday = t.tm_wday;
      known_.hour = t.tm_hour;
      known_.minute = t.tm_min;
      // A leap second is shown as :59.
      known_.second = std::min(t.tm_sec, 59);
      known_.hundredths = 0;
      // An offset with seconds in it (a zone's local mean time of old)
      // moves the minute within UTC's: looked up every time.
      minute_ = t.tm_gmtoff % 60 == 0 && utc_seconds >= 0 ? minute : -1;
      return known_;
    }
    pc::DateTime d = known_;
    d.second = static_cast<int>(utc_seconds % 60);
    return d;
  }

 private:
  time_t minute_ = -1;
  pc::DateTime known_;
};

}  // namespace host
