#include "host/key_decoder.h"

#include <array>
#include <charconv>
#include <string_view>

#include "host/charset.h"

namespace host {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// The scan code of the key that types each ASCII character on a US PC
// keyboard, as the BIOS reports it with the character.
struct AsciiScanTable {
  std::array<std::uint8_t, 128> scan{};
  constexpr AsciiScanTable() {
    constexpr struct {
      std::string_view plain, shifted;
      std::uint8_t first_scan;
    } kRows[] = {
        {"1234567890-=", "!@#$%^&*()_+", 0x02},
        {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
        {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
        {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
    };
    for (const auto& row : kRows) {
      for (std::size_t i = 0; i < row.plain.size(); ++i) {
        const auto code = static_cast<std::uint8_t>(row.first_scan + i);
        scan[static_cast<unsigned char>(row.plain[i])] = code;
        scan[static_cast<unsigned char>(row.shifted[i])] = code;
      }
    }
    scan[' '] = 0x39;
    // Ctrl with a letter gives 01h-1Ah on that letter's key.
    for (int c = 1; c <= 26; ++c) scan[c] = scan['a' + c - 1];
    scan[0x00] = 0x03;  // Ctrl-2
    scan[0x08] = 0x0E;  // Backspace
    scan[0x09] = 0x0F;  // Tab
    scan[0x0A] = 0x1C;  // Ctrl-Enter
    scan[0x0D] = 0x1C;  // Enter
    scan[0x1B] = 0x01;  // Esc
    scan[0x1C] = 0x2B;  // Ctrl-backslash
    scan[0x1D] = 0x1B;  // Ctrl-]
    scan[0x1E] = 0x07;  // Ctrl-6
    scan[0x1F] = 0x0C;  // Ctrl-minus
  }
};
constexpr AsciiScanTable kAsciiScan;

// Keys that terminals send as CSI or SS3 sequences, with the PC scan codes
// of the key alone and with Shift, Ctrl or Alt (0: as alone).
struct SequenceKey {
  char final_byte;  // '~' for the numbered keys
  int number;       // the number before '~', else 0
  std::uint8_t scan, shift, ctrl, alt;
};
constexpr SequenceKey kSequenceKeys[] = {
    {'A', 0, 0x48, 0, 0x8D, 0x98},     {'B', 0, 0x50, 0, 0x91, 0xA0},     // Up, Down
    {'C', 0, 0x4D, 0, 0x74, 0x9D},     {'D', 0, 0x4B, 0, 0x73, 0x9B},     // Right, Left
    {'H', 0, 0x47, 0, 0x77, 0x97},     {'F', 0, 0x4F, 0, 0x75, 0x9F},     // Home, End
    {'E', 0, 0x4C, 0, 0x8F, 0},                                           // keypad 5
    {'P', 0, 0x3B, 0x54, 0x5E, 0x68},  {'Q', 0, 0x3C, 0x55, 0x5F, 0x69},  // F1, F2
    {'R', 0, 0x3D, 0x56, 0x60, 0x6A},  {'S', 0, 0x3E, 0x57, 0x61, 0x6B},  // F3, F4
    {'~', 1, 0x47, 0, 0x77, 0x97},     {'~', 7, 0x47, 0, 0x77, 0x97},     // Home
    {'~', 4, 0x4F, 0, 0x75, 0x9F},     {'~', 8, 0x4F, 0, 0x75, 0x9F},     // End
    {'~', 2, 0x52, 0, 0x92, 0xA2},     {'~', 3, 0x53, 0, 0x93, 0xA3},     // Ins, Del
    {'~', 5, 0x49, 0, 0x84, 0x99},     {'~', 6, 0x51, 0, 0x76, 0xA1},     // PgUp, PgDn
    {'~', 11, 0x3B, 0x54, 0x5E, 0x68}, {'~', 12, 0x3C, 0x55, 0x5F, 0x69},
    {'~', 13, 0x3D, 0x56, 0x60, 0x6A}, {'~', 14, 0x3E, 0x57, 0x61, 0x6B},
    {'~', 15, 0x3F, 0x58, 0x62, 0x6C}, {'~', 17, 0x40, 0x59, 0x63, 0x6D},
    {'~', 18, 0x41, 0x5A, 0x64, 0x6E}, {'~', 19, 0x42, 0x5B, 0x65, 0x6F},
    {'~', 20, 0x43, 0x5C, 0x66, 0x70}, {'~', 21, 0x44, 0x5D, 0x67, 0x71},
    {'~', 23, 0x85, 0x87, 0x89, 0x8B}, {'~', 24, 0x86, 0x88, 0x8A, 0x8C},  // F11, F12
};

std::uint8_t ModifiedScan(const SequenceKey& key, int modifier) {
  // xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4).
  const int bits = modifier > 1 ? modifier - 1 : 0;
  std::uint8_t scan = 0;
  if (bits & 4)
    scan = key.ctrl;
  else if (bits & 2)
    scan = key.alt;
  else if (bits & 1)
    scan = key.shift;
  return scan != 0 ? scan : key.scan;
}

const SequenceKey* FindSequenceKey(char final_byte, int number) {
  for (const SequenceKey& k : kSequenceKeys) {
    if (k.final_byte == final_byte && k.number == number) return &k;
  }
  return nullptr;
}

}  // namespace

std::uint8_t AltScanCode(char ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if (ch >= 'A' && ch <= 'Z') return kAsciiScan.scan[static_cast<unsigned char>(ch)];
  // Alt with the digits of the top row: 78h for 1 ... 80h for 9, 81h for 0.
  if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(0x78 + (ch - '1'));
  if (ch == '0') return 0x81;
  return 0;
}

// What each byte does in each state. The rows of a state are tried in
// order; every state's rows cover all 256 bytes.
enum class KeyDecoder::Action : std::uint8_t {
  kAscii,        // a character key
  kBeginEscape,  // ESC: wait for what follows
  kHigh,         // 80h-FFh: a UTF-8 lead byte or a meta key
  kEscapeAgain,  // ESC ESC: the first was the Esc key
  kBeginCsi,     // ESC [
  kBeginSs3,     // ESC O
  kAlt,          // ESC and a character: Alt with it
  kEscapeThen,   // ESC and a control or high byte: Esc, then that byte
  kCsiCollect,   // a parameter byte
  kCsiUnusual,   // an intermediate byte: no key sequence
  kCsiFinal,     // the final byte of CSI
  kSs3Final,     // the final byte of SS3
  kLinuxFinal,   // ESC [ [ A..E: the Linux console's F1-F5
  kAbandon,      // a control byte inside a sequence: drop it, redo the byte
  kUtf8,         // the next byte of a UTF-8 character
  kSwallow,      // a continuation byte of a malformed character: dropped
};

struct KeyDecoder::Transition {
  State state;
  std::uint8_t first, last;
  Action action;
};

namespace {
using S = KeyDecoder::State;
}

const KeyDecoder::Transition* KeyDecoder::Lookup(State state, std::uint8_t byte) {
  static constexpr Transition kTable[] = {
      {S::kGround, 0x1B, 0x1B, Action::kBeginEscape},
      {S::kGround, 0x00, 0x7F, Action::kAscii},
      {S::kGround, 0x80, 0xFF, Action::kHigh},

      {S::kEscape, 0x1B, 0x1B, Action::kEscapeAgain},
      {S::kEscape, '[', '[', Action::kBeginCsi},
      {S::kEscape, 'O', 'O', Action::kBeginSs3},
      {S::kEscape, 0x20, 0x7E, Action::kAlt},
      {S::kEscape, 0x00, 0xFF, Action::kEscapeThen},

      {S::kCsi, 0x30, 0x3F, Action::kCsiCollect},
      {S::kCsi, 0x20, 0x2F, Action::kCsiUnusual},
      {S::kCsi, 0x40, 0x7E, Action::kCsiFinal},
      {S::kCsi, 0x00, 0xFF, Action::kAbandon},

      {S::kSs3, 0x20, 0x7E, Action::kSs3Final},
      {S::kSs3, 0x00, 0xFF, Action::kAbandon},

      {S::kLinuxFunction, 0x20, 0x7E, Action::kLinuxFinal},
      {S::kLinuxFunction, 0x00, 0xFF, Action::kAbandon},

      {S::kUtf8, 0x00, 0xFF, Action::kUtf8},

      {S::kUtf8Malformed, 0x80, 0xBF, Action::kSwallow},
      {S::kUtf8Malformed, 0x00, 0xFF, Action::kAbandon},
  };
  for (const Transition& t : kTable) {
    if (t.state == state && byte >= t.first && byte <= t.last) return &t;
  }
  return nullptr;
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  unusual_ = false;
  utf8_.Reset();
}

void KeyDecoder::Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_us) {
  // A sequence that waited past its time-out was finished by then.
  if (count > 0) Expire(now_us);
  for (std::size_t i = 0; i < count; ++i) {
    last_byte_us_ = now_us;
    Step(bytes[i]);
  }
}

void KeyDecoder::Expire(std::int64_t now_us) {
  if (state_ == State::kGround || now_us < DeadlineUs()) return;
  if (state_ == State::kEscape) {
    PushAscii(kEsc);
  } else if (state_ == State::kSs3) {
    PushMeta('O');  // ESC O and nothing more: Alt-O
  } else if (state_ == State::kUtf8 && utf8_.Gathered() == 1) {
    PushMeta(utf8_lead_);
  }
  // An unfinished CSI sequence, or half a UTF-8 character, is dropped.
  Reset();
}

bool KeyDecoder::TakeKey(pc::KeyEvent& key) {
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

void KeyDecoder::PushAscii(std::uint8_t byte) {
  if (byte == 0x7F) {
    // Terminals send DEL for the Backspace key.
    Push(0x08, 0x0E);
  } else {
    Push(byte, kAsciiScan.scan[byte]);
  }
}

void KeyDecoder::PushMeta(std::uint8_t byte) {
  // A terminal that sets the high bit for Meta: Alt with the letter.
  if (const std::uint8_t scan = AltScanCode(static_cast<char>(byte & 0x7F))) Push(0, scan);
}

void KeyDecoder::Step(std::uint8_t byte) {
  const Transition* t = Lookup(state_, byte);
  if (t == nullptr) {  // not reached: each state ends with a catch-all row
    Reset();
    return;
  }
  switch (t->action) {
    case Action::kAscii: PushAscii(byte); break;
    case Action::kBeginEscape: state_ = State::kEscape; break;
    case Action::kHigh: {
      char32_t cp = 0;
      if (utf8_.Take(byte, cp) == Utf8Decoder::Result::kMore) {
        utf8_lead_ = byte;
        state_ = State::kUtf8;
      } else {
        PushMeta(byte);
      }
      break;
    }
    case Action::kEscapeAgain: PushAscii(kEsc); break;
    case Action::kBeginCsi: state_ = State::kCsi; break;
    case Action::kBeginSs3: state_ = State::kSs3; break;
    case Action::kAlt:
      PushMeta(byte);
      Reset();
      break;
    case Action::kEscapeThen:
      PushAscii(kEsc);
      Reset();
      Step(byte);
      break;
    case Action::kCsiCollect:
      // A private marker (<, =, >, ?) first means a report, not a key.
      if (params_.empty() && byte >= 0x3C) unusual_ = true;
      params_ += static_cast<char>(byte);
      break;
    case Action::kCsiUnusual: unusual_ = true; break;
    case Action::kCsiFinal:
      if (byte == '[' && params_.empty() && !unusual_) {
        state_ = State::kLinuxFunction;
      } else {
        DispatchCsi(byte);
        Reset();
      }
      break;
    case Action::kSs3Final:
      DispatchSs3(byte);
      Reset();
      break;
    case Action::kLinuxFinal:
      if (byte >= 'A' && byte <= 'E') Push(0, static_cast<std::uint8_t>(0x3B + (byte - 'A')));
      Reset();
      break;
    case Action::kAbandon:
      Reset();
      Step(byte);
      break;
    case Action::kUtf8: {
      char32_t cp = 0;
      const int gathered = utf8_.Gathered();
      switch (utf8_.Take(byte, cp)) {
        case Utf8Decoder::Result::kMore: break;
        case Utf8Decoder::Result::kCharacter:
          FinishUtf8(cp);
          Reset();
          break;
        default:
          if (byte >= 0x80 && byte <= 0xBF) {
            // A continuation byte the character cannot have (an overlong
            // form, a surrogate, past U+10FFFF): the character is dropped
            // with the rest of its continuation bytes.
            Reset();
            state_ = State::kUtf8Malformed;
          } else {
            // A high byte that nothing continues was a meta key.
            if (gathered == 1) PushMeta(utf8_lead_);
            Reset();
            Step(byte);
          }
          break;
      }
      break;
    }
    case Action::kSwallow: break;
  }
}

void KeyDecoder::DispatchCsi(std::uint8_t final_byte) {
  if (unusual_) return;
  if (final_byte == 'Z' && params_.empty()) {
    Push(0, 0x0F);  // Shift-Tab
    return;
  }
  // Parameters: number;modifier, both optional.
  int values[2] = {0, 1};
  std::string_view rest = params_;
  for (int& value : values) {
    if (rest.empty()) break;
    const std::size_t semi = rest.find(';');
    const std::string_view field = rest.substr(0, semi);
    if (!field.empty()) {
      const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (ec != std::errc() || end != field.data() + field.size()) return;
    }
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  }
  if (!rest.empty()) return;  // more parameters than a key has
  const char f = static_cast<char>(final_byte);
  // Letter keys come as CSI letter or CSI 1;modifier letter.
  const int number = f == '~' ? values[0] : (values[0] <= 1 ? 0 : -1);
  if (number < 0) return;
  if (const SequenceKey* key = FindSequenceKey(f, number)) Push(0, ModifiedScan(*key, values[1]));
}

void KeyDecoder::DispatchSs3(std::uint8_t final_byte) {
  const char f = static_cast<char>(final_byte);
  if (f != '~') {
    if (const SequenceKey* key = FindSequenceKey(f, 0)) {
      Push(0, key->scan);
      return;
    }
  }
  // The keypad in application mode: ESC O M is Enter, ESC O j..y are
  // * + , - . / and the digits.
  if (f == 'M') {
    PushAscii(0x0D);
  } else if (f >= 'j' && f <= 'y') {
    PushAscii(static_cast<std::uint8_t>('*' + (f - 'j')));
  }
}

void KeyDecoder::FinishUtf8(char32_t cp) {
  // A character the PC character set has arrives as that byte; others
  // cannot be typed on the PC and are dropped.
  if (cp >= 0x80) {
    if (const std::uint8_t b = UnicodeToCp437(cp)) Push(b, 0);
  }
}

}  // namespace host
