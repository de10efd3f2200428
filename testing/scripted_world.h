// A World for tests: virtual time that jumps to the next deadline or scripted
// event, scripted local keys, a scripted caller on the line (bytes typed at
// given moments, answers to patterns, a hang-up at a moment or on a pattern),
// and a record of every byte sent and of the screen last shown. Whole
// sessions run in-process in milliseconds and always the same way.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/world.h"

namespace testing_support {

// Thrown when virtual time passes the script's limit: the program under
// test waited for something the script never gives.
struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ScriptedWorld : public pc::World {
 public:
  static constexpr std::int64_t kSecond = 1'000'000;

  ScriptedWorld();

  // --- Script -------------------------------------------------------------
  // Local date and time at virtual time 0.
  void SetStartTime(const pc::DateTime& t) { start_ = t; }
  // Virtual time after which a wait throws ScriptExhausted.
  void SetTimeLimitUs(std::int64_t limit_us) { limit_us_ = limit_us; }

  // Local keys, pressed at the given virtual time (default: at once).
  void PressKey(std::uint8_t character, std::uint8_t scan = 0, std::int64_t at_us = 0);
  void TypeText(const std::string& text, std::int64_t at_us = 0);  // each byte a key
  void PressExtended(std::uint8_t scan, std::int64_t at_us = 0) { PressKey(0, scan, at_us); }

  // The caller: bytes that arrive on the line at the given time.
  void CallerSends(const std::string& bytes, std::int64_t at_us = 0);
  // When what was sent so far first contains pattern, the caller sends reply.
  void CallerAnswers(const std::string& pattern, const std::string& reply);
  // The caller hangs up at a moment, or once what was sent contains pattern.
  void HangUpAt(std::int64_t at_us) { hangup_at_us_ = at_us; }
  void HangUpOn(const std::string& pattern) { hangup_pattern_ = pattern; }
  void SetCarrier(bool carrier) { carrier_ = carrier; }
  void SetCts(bool cts) { cts_ = cts; }
  // While false the caller reads nothing: LineWrite takes no bytes.
  void SetCallerReading(bool reading) { reading_ = reading; }

  // --- Record -------------------------------------------------------------
  // What a BBS's DOOR32.SYS handle does here: null takes no line, as a World
  // without such lines does.
  std::function<bool(std::int32_t handle, std::string& why)> line_from_handle;
  bool LineFromHandle(std::int32_t handle, std::string& why) override {
    why.clear();
    return line_from_handle != nullptr && line_from_handle(handle, why);
  }
  // Whether the sysop named the caller's line (see World::CallerLineNamed).
  bool caller_line_named = false;
  bool CallerLineNamed() const override { return caller_line_named; }
  // What the session's kind, when it is told, is answered with: null says
  // a caller's line is plugged in.
  std::function<bool(bool local)> session_kind;
  bool SessionKindKnown(bool local) override {
    return session_kind == nullptr || session_kind(local);
  }

  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  const std::uint8_t* Screen() const { return screen_.data(); }
  const pc::CursorState& ShownCursor() const { return cursor_; }
  // Row (0-based) of the screen last shown, as code page 437 bytes.
  std::string ScreenRow(int row) const;
  std::uint8_t ScreenAttr(int column, int row) const;  // 0-based
  int ScreenShows() const { return shows_; }
  // Called at every showing of the screen, after it is recorded.
  std::function<void()> on_show;
  int Beeps() const { return beeps_; }
  std::int32_t RateBps() const { return rate_bps_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  int Waits() const { return waits_; }

  // --- World --------------------------------------------------------------
  std::int64_t NowUs() override { return now_us_; }
  pc::DateTime LocalNow() override;
  void WaitUntil(std::int64_t deadline_us, unsigned wake) override;
  std::size_t LineRead(std::uint8_t* buffer, std::size_t max) override;
  std::size_t LineWrite(const std::uint8_t* bytes, std::size_t count) override;
  void LineFlush() override {}
  bool LineCarrier() override;
  bool LineCts() override { return cts_; }
  void LineSetRate(std::int32_t rate_bps) override { rate_bps_ = rate_bps; }
  void LineSetModemControl(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  bool PollKey(pc::KeyEvent& key) override;
  void ShowScreen(const std::uint8_t* cells, const pc::CursorState& cursor) override;
  void Beep() override { ++beeps_; }

 private:
  struct TimedKey {
    std::int64_t at_us;
    pc::KeyEvent key;
  };
  struct TimedBytes {
    std::int64_t at_us;
    std::string bytes;
  };
  struct Answer {
    std::string pattern;
    std::string reply;
    bool done = false;
  };
  void CheckPatterns();

  std::int64_t now_us_ = 0;
  std::int64_t limit_us_ = 6 * 3600 * kSecond;
  pc::DateTime start_;
  std::deque<TimedKey> keys_;
  std::deque<TimedBytes> incoming_;
  std::vector<Answer> answers_;
  std::string sent_;
  std::int64_t hangup_at_us_ = -1;
  std::string hangup_pattern_;
  bool carrier_ = true;
  bool cts_ = true;
  bool reading_ = true;
  std::int32_t rate_bps_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  std::array<std::uint8_t, 4000> screen_{};
  pc::CursorState cursor_;
  int shows_ = 0;
  int beeps_ = 0;
  int waits_ = 0;
};

}  // namespace testing_support
