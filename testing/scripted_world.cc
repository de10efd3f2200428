/*
 * Plays the outside world to an emulated PC from a script, on a clock that moves only in
 * WaitUntil. Keys and caller bytes wait in queues sorted by time, and PollKey and LineRead hand
 * them out once the clock has reached them. LineWrite records what the door sends and looks in it
 * for the script's patterns, which can queue a reply or drop the carrier. That closes the loop:
 * output leads to new input with no real time passing.
 */
#include "testing/scripted_world.h"

#include <algorithm>

namespace testing_support {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

ScriptedWorld::ScriptedWorld() {
  // Thursday 5 March 2026, 10:00:00.
  start_.year = 2026;
  start_.month = 3;
  start_.day = 5;
  // Weekdays run from 0 for Sunday to 6, which is why LocalNow steps them modulo 7.
  start_.weekday = 4;
  start_.hour = 10;
  for (std::size_t i = 0; i < screen_.size(); i += 2) {
    screen_[i] = ' ';
    screen_[i + 1] = 0x07;
  }
}

void ScriptedWorld::PressKey(std::uint8_t character, std::uint8_t scan, std::int64_t at_us) {
  pc::KeyEvent k;
  k.character = character;
  k.scan = scan;
  // upper_bound places a key after those with the same time, so text typed at one moment keeps its
  // order.
  TimedKey t{at_us, k};
  auto it =
      std::upper_bound(keys_.begin(), keys_.end(), t,
                       [](const TimedKey& a, const TimedKey& b) { return a.at_us < b.at_us; });
  keys_.insert(it, t);
}

void ScriptedWorld::TypeText(const std::string& text, std::int64_t at_us) {
  for (char c : text) PressKey(static_cast<std::uint8_t>(c), 0, at_us);
}

void ScriptedWorld::CallerSends(const std::string& bytes, std::int64_t at_us) {
  // A time already past becomes now. Otherwise bytes given the default time 0 late in a run would
  // sort ahead of older input still waiting to be read.
  TimedBytes t{std::max(at_us, now_us_), bytes};
  auto it =
      std::upper_bound(incoming_.begin(), incoming_.end(), t,
                       [](const TimedBytes& a, const TimedBytes& b) { return a.at_us < b.at_us; });
  incoming_.insert(it, t);
}

void ScriptedWorld::CallerAnswers(const std::string& pattern, const std::string& reply) {
  answers_.push_back(Answer{pattern, reply, false});
}

pc::DateTime ScriptedWorld::LocalNow() {
  pc::DateTime t = start_;
  // Virtual time is added to the start's time of day and whole days are carried. From 10:00:00, 14
  // hours on is 36000 + 50400 = 86400 seconds: one day and 00:00:00.
  std::int64_t total_seconds = ((t.hour * 60LL + t.minute) * 60 + t.second) + now_us_ / kSecond;
  std::int64_t days = total_seconds / 86400;
  total_seconds %= 86400;
  t.hour = static_cast<int>(total_seconds / 3600);
  t.minute = static_cast<int>(total_seconds / 60 % 60);
  t.second = static_cast<int>(total_seconds % 60);
  t.hundredths = static_cast<int>(now_us_ % kSecond / 10'000);
  for (; days > 0; --days) {
    t.weekday = (t.weekday + 1) % 7;
    if (++t.day > DaysInMonth(t.year, t.month)) {
      t.day = 1;
      if (++t.month > 12) {
        t.month = 1;
        ++t.year;
      }
    }
  }
  return t;
}

// Jumps to the deadline or to the earliest event that wake allows. With the clock at 0, a deadline
// of 1,000,000 and a key at 400,000, a keyboard wait stops at 400,000. An event already due leaves
// the clock where it is, as time never runs backwards.
void ScriptedWorld::WaitUntil(std::int64_t deadline_us, unsigned wake) {
  ++waits_;
  std::int64_t next = deadline_us;
  if ((wake & pc::kWakeKeyboard) && !keys_.empty()) next = std::min(next, keys_.front().at_us);
  if ((wake & pc::kWakeLineInput) && !incoming_.empty()) {
    next = std::min(next, incoming_.front().at_us);
  }
  // A hang-up still to come ends the wait; one already past does not hold time still.
  if (hangup_at_us_ > now_us_ && carrier_) next = std::min(next, hangup_at_us_);
  if (next > now_us_) now_us_ = next;
  if (now_us_ > limit_us_) throw ScriptExhausted("virtual time ran past the script");
}

std::size_t ScriptedWorld::LineRead(std::uint8_t* buffer, std::size_t max) {
  std::size_t n = 0;
  while (n < max && !incoming_.empty() && incoming_.front().at_us <= now_us_) {
    std::string& b = incoming_.front().bytes;
    // A short buffer takes part of an entry and the rest stays at the front: 10 bytes read with
    // max 4 leave 6 for the next call.
    const std::size_t take = std::min(max - n, b.size());
    std::copy_n(b.begin(), take, buffer + n);
    n += take;
    b.erase(0, take);
    if (b.empty()) incoming_.pop_front();
  }
  return n;
}

std::size_t ScriptedWorld::LineWrite(const std::uint8_t* bytes, std::size_t count) {
  // A caller who is not reading takes 0 bytes, so the sender has to hold them. With the carrier
  // gone the bytes count as taken but are neither recorded nor matched.
  if (!reading_ || !LineCarrier()) return reading_ ? count : 0;
  sent_.append(reinterpret_cast<const char*>(bytes), count);
  CheckPatterns();
  return count;
}

void ScriptedWorld::CheckPatterns() {
  for (Answer& a : answers_) {
    // The search covers everything sent since the last ClearSent, so a pattern split over two
    // writes is still found. The done flag keeps the reply from being sent again on each later
    // write.
    if (!a.done && sent_.find(a.pattern) != std::string::npos) {
      a.done = true;
      CallerSends(a.reply, now_us_);
    }
  }
  if (!hangup_pattern_.empty() && sent_.find(hangup_pattern_) != std::string::npos) {
    carrier_ = false;
  }
}

bool ScriptedWorld::LineCarrier() {
  // A timed hang-up takes effect when the carrier is next asked for; -1 means none is set.
  if (hangup_at_us_ >= 0 && now_us_ >= hangup_at_us_) carrier_ = false;
  return carrier_;
}

bool ScriptedWorld::PollKey(pc::KeyEvent& key) {
  if (keys_.empty() || keys_.front().at_us > now_us_) return false;
  key = keys_.front().key;
  keys_.pop_front();
  return true;
}

void ScriptedWorld::ShowScreen(const std::uint8_t* cells, const pc::CursorState& cursor) {
  // The caller must pass a full screen of 4000 bytes, as that many are copied whatever changed.
  std::copy_n(cells, screen_.size(), screen_.begin());
  cursor_ = cursor;
  ++shows_;
  if (on_show) on_show();
}

std::string ScriptedWorld::ScreenRow(int row) const {
  std::string s;
  // Rows count from 0 here, so row 1 starts at byte 160.
  for (int c = 0; c < 80; ++c) s += static_cast<char>(screen_[(row * 80 + c) * 2]);
  return s;
}

std::uint8_t ScriptedWorld::ScreenAttr(int column, int row) const {
  return screen_[(row * 80 + column) * 2 + 1];
}

}  // namespace testing_support
