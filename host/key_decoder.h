// Turns what a terminal sends for its keys into PC keys: characters with the
// scan code of their key on a US keyboard, and extended keys (function keys,
// cursor keys, Home/End, PgUp/PgDn, Ins/Del, Alt with a letter or digit)
// with a zero character and their PC scan code.
//
// It is a state machine that keeps its state between calls, so a sequence
// that arrives in pieces decodes the same as one that arrives whole. An
// escape sequence it does not know is dropped whole. A lone ESC, and a
// high byte that may begin a UTF-8 character or be a meta key, are decided
// when the next byte comes or when the escape time-out passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "host/cp437.h"
#include "pc/world.h"

namespace host {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  static constexpr std::int64_t kEscapeTimeoutUs = 100'000;

  // Decodes bytes that arrived at now_us; finished keys queue up.
  void Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_us);
  void Feed(std::string_view bytes, std::int64_t now_us) {
    Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now_us);
  }
  // Decides a sequence left waiting longer than the time-out.
  void Expire(std::int64_t now_us);
  // True while a sequence waits for more bytes; it is decided at DeadlineUs().
  bool Waiting() const { return state_ != State::kGround; }
  std::int64_t DeadlineUs() const { return last_byte_us_ + kEscapeTimeoutUs; }

  bool HasKey() const { return !keys_.empty(); }
  // Takes the next key; false when there is none.
  bool TakeKey(pc::KeyEvent& key);

  enum class State : std::uint8_t {
    kGround,
    kEscape,
    kCsi,
    kSs3,
    kLinuxFunction,
    kUtf8,
    kUtf8Malformed,
    kCount
  };

 private:
  enum class Action : std::uint8_t;
  struct Transition;
  static const Transition* Lookup(State state, std::uint8_t byte);

  void Step(std::uint8_t byte);
  void Push(std::uint8_t character, std::uint8_t scan) { keys_.push_back({character, scan}); }
  void PushAscii(std::uint8_t byte);
  void PushMeta(std::uint8_t byte);
  void DispatchCsi(std::uint8_t final_byte);
  void DispatchSs3(std::uint8_t final_byte);
  void FinishUtf8(char32_t cp);
  void Reset();

  State state_ = State::kGround;
  std::int64_t last_byte_us_ = 0;
  // CSI: parameter and intermediate bytes as they came.
  std::string params_;
  bool unusual_ = false;  // a private marker or intermediate: not a key
  // UTF-8: the character so far, and its lead byte, which is a meta key
  // when nothing continues it.
  Utf8Decoder utf8_;
  std::uint8_t utf8_lead_ = 0;
  std::deque<pc::KeyEvent> keys_;
};

// The PC scan code of Alt with this letter or digit, or 0.
std::uint8_t AltScanCode(char ch);

}  // namespace host
