#include "host/charset.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "host/cp437.h"

namespace host {

namespace {

// The code page 437 byte of each glyph of 80h-FFh, sorted by code point so
// that a caller's character is found by binary search.
struct GlyphByte {
  char32_t cp;
  std::uint8_t byte;
};

std::array<GlyphByte, 128> BuildReverseTable() {
  std::array<GlyphByte, 128> table{};
  for (int i = 0; i < 128; ++i) {
    const auto byte = static_cast<std::uint8_t>(0x80 + i);
    table[static_cast<std::size_t>(i)] = {Cp437ToUnicode(byte), byte};
  }
  // Insertion sort: 128 entries, built once.
  for (std::size_t i = 1; i < table.size(); ++i) {
    for (std::size_t j = i; j > 0 && table[j - 1].cp > table[j].cp; --j) {
      std::swap(table[j - 1], table[j]);
    }
  }
  return table;
}

const std::array<GlyphByte, 128>& ReverseTable() {
  static const std::array<GlyphByte, 128> table = BuildReverseTable();
  return table;
}

}  // namespace

void AppendCp437AsUtf8(std::uint8_t byte, std::string& out) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    AppendUtf8(out, Cp437ToUnicode(byte));
  }
}

void AppendCp437AsUtf8(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) AppendCp437AsUtf8(bytes[i], out);
}

std::string Cp437TextToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) AppendCp437AsUtf8(static_cast<std::uint8_t>(c), out);
  return out;
}

std::uint8_t UnicodeToCp437(char32_t cp) {
  const auto& table = ReverseTable();
  std::size_t low = 0;
  std::size_t high = table.size();
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (table[mid].cp < cp) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < table.size() && table[low].cp == cp ? table[low].byte : 0;
}

void Utf8ToCp437Decoder::Reset() {
  code_ = 0;
  needed_ = 0;
}

void Utf8ToCp437Decoder::Decode(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) Take(bytes[i], out);
}

void Utf8ToCp437Decoder::Decode(std::string_view utf8, std::string& out) {
  for (char c : utf8) Take(static_cast<std::uint8_t>(c), out);
}

void Utf8ToCp437Decoder::Take(std::uint8_t byte, std::string& out) {
  if (needed_ == 0) {
    Start(byte, out);
    return;
  }
  if (byte < low_ || byte > high_) {
    // The character was cut short (or is overlong, a surrogate or too
    // large): drop what was gathered and read this byte afresh.
    Reset();
    Start(byte, out);
    return;
  }
  code_ = (code_ << 6) | (byte & 0x3Fu);
  low_ = 0x80;
  high_ = 0xBF;
  if (--needed_ == 0) {
    const std::uint8_t mapped = UnicodeToCp437(code_);
    out += mapped != 0 ? static_cast<char>(mapped) : '?';
    code_ = 0;
  }
}

// The lead byte decides how many continuation bytes follow and, for the
// second byte, the range that rules out overlong forms, surrogates and code
// points past U+10FFFF (the well-formed table of the Unicode standard).
void Utf8ToCp437Decoder::Start(std::uint8_t byte, std::string& out) {
  struct Lead {
    std::uint8_t first, last;
    int needed;
    std::uint8_t low, high;
  };
  static constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
      {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
      {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
  };
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return;
  }
  for (const Lead& lead : kLeads) {
    if (byte >= lead.first && byte <= lead.last) {
      needed_ = lead.needed;
      low_ = lead.low;
      high_ = lead.high;
      code_ = byte & (0x7Fu >> (lead.needed + 1));
      return;
    }
  }
  // A stray continuation byte, C0h, C1h or F5h-FFh: not UTF-8, dropped.
}

Utf8Line::Utf8Line(std::unique_ptr<Line> inner) : WrappedLine(std::move(inner)) {}

// Decoding never makes more bytes than it is given, so reading at most max
// bytes from the wrapped line never leaves decoded bytes behind that would
// wait for the descriptor to turn readable again.
std::size_t Utf8Line::Read(std::uint8_t* buffer, std::size_t max) {
  std::uint8_t raw[512];
  std::size_t given = 0;
  while (given < max) {
    const std::size_t want = std::min(sizeof raw, max - given);
    const std::size_t got = inner_->Read(raw, want);
    if (got == 0) break;
    decoded_.clear();
    decoder_.Decode(raw, got, decoded_);
    std::copy(decoded_.begin(), decoded_.end(), buffer + given);
    given += decoded_.size();
    if (got < want) break;
  }
  return given;
}

bool Utf8Line::PushPending() {
  while (!pending_.empty()) {
    const std::size_t took =
        inner_->Write(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size());
    if (took == 0) return false;
    pending_.erase(0, took);
  }
  return true;
}

std::size_t Utf8Line::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!PushPending()) return 0;
  AppendCp437AsUtf8(bytes, count, pending_);
  PushPending();
  return count;
}

void Utf8Line::Flush() {
  PushPending();
  inner_->Flush();
  PushPending();
}

bool Utf8Line::OutputPending() const { return !pending_.empty() || inner_->OutputPending(); }

void Utf8Line::Drain(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The kept bytes go into the wrapped line's buffer as it drains; each
  // round gives the wrapped line the time that is left.
  while (true) {
    PushPending();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (pending_.empty() || left.count() <= 0 || !inner_->Carrier()) break;
    inner_->Drain(static_cast<int>(std::min<long long>(left.count(), 50)));
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  inner_->Drain(static_cast<int>(std::max<long long>(left.count(), 0)));
}

std::unique_ptr<Line> WithCharset(std::unique_ptr<Line> line, std::string_view charset) {
  if (line && charset == "utf8") return std::make_unique<Utf8Line>(std::move(line));
  return line;
}

}  // namespace host
