/*
 * Converts between the door's code page 437 and a caller's UTF-8, one byte at a time in both
 * directions. Output can grow on the way, so Utf8Line converts it into pending_, and PushPending
 * hands that to the wrapped line as fast as it is taken. Input never grows, so Read needs no store
 * of finished bytes; decoder_ just carries an unfinished character from one Read to the next.
 * Write, Flush and Drain share pending_, which empties from the front and so keeps the door's
 * order.
 */
#include "host/charset.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "host/cp437.h"

namespace host {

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
  std::uint8_t byte = 0;
  // A glyph whose byte lies below 80h is refused, because that byte would reach the door as a
  // control: U+263A is found at 01h and gives 0.
  return Cp437OfUnicode(cp, byte) && byte >= 0x80 ? byte : 0;
}

void Utf8ToCp437Decoder::Reset() { utf8_.Reset(); }

void Utf8ToCp437Decoder::Decode(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) Take(bytes[i], out);
}

void Utf8ToCp437Decoder::Decode(std::string_view utf8, std::string& out) {
  for (char c : utf8) Take(static_cast<std::uint8_t>(c), out);
}

void Utf8ToCp437Decoder::Take(std::uint8_t byte, std::string& out) {
  char32_t cp = 0;
  Utf8Decoder::Result result = utf8_.Take(byte, cp);
  // A character cut short is dropped and the byte read afresh.
  if (result == Utf8Decoder::Result::kCutShort) result = utf8_.Take(byte, cp);
  if (result != Utf8Decoder::Result::kCharacter) return;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    const std::uint8_t mapped = UnicodeToCp437(cp);
    out += mapped != 0 ? static_cast<char>(mapped) : '?';
  }
}

Utf8Line::Utf8Line(std::unique_ptr<Line> inner) : WrappedLine(std::move(inner)) {}

// Decoding never makes more bytes than it is given, so reading at most max
// bytes from the wrapped line never leaves decoded bytes behind that would
// wait for the descriptor to turn readable again.
std::size_t Utf8Line::Read(std::uint8_t* buffer, std::size_t max) {
  std::uint8_t raw[512];
  std::size_t given = 0;
  while (given < max) {
    // Each raw byte yields at most one decoded byte, so this limit keeps the copy inside buffer.
    // E2 96 88 becomes the single byte DBh; E2 96 alone gives nothing yet, so Read can return 0
    // although it took bytes.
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
  // Counts the door's bytes, not their UTF-8 form. Ten DBh bytes become 30; if the wrapped line
  // takes 12, the other 18 stay in pending_ and the answer is still 10.
  return count;
}

void Utf8Line::Flush() {
  PushPending();
  inner_->Flush();
  // The flush may have made room in the wrapped line, so bytes still kept get a second try.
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
  // Past the deadline the time left is negative, so it is raised to 0.
  inner_->Drain(static_cast<int>(std::max<long long>(left.count(), 0)));
}

std::unique_ptr<Line> WithCharset(std::unique_ptr<Line> line, std::string_view charset) {
  if (line && charset == "utf8") return std::make_unique<Utf8Line>(std::move(line));
  return line;
}

}  // namespace host
