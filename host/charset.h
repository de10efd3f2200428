// The caller's character set. The door speaks code page 437, the IBM PC's
// character set; a caller whose terminal speaks UTF-8 (--charset=utf8) gets
// every byte 80h-FFh as the UTF-8 of the glyph the PC shows for it, and what
// the caller types in UTF-8 arrives as code page 437 bytes.
//
// ASCII, control bytes and so every escape sequence the door sends pass
// through unchanged both ways: the symbols the PC draws for 00h-1Fh and 7Fh
// are never sent for them, because on the line those bytes are controls.
//
// Pure functions, a small decoder object, and a line that converts on the
// way through another line; nothing here makes a system call of its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "host/cp437.h"
#include "host/line.h"

namespace host {

// Appends the UTF-8 form of one code page 437 byte to out (one byte for
// 00h-7Fh, two or three for 80h-FFh).
void AppendCp437AsUtf8(std::uint8_t byte, std::string& out);

// Appends the UTF-8 form of count code page 437 bytes to out.
void AppendCp437AsUtf8(const std::uint8_t* bytes, std::size_t count, std::string& out);

// The UTF-8 form of a code page 437 text.
std::string Cp437TextToUtf8(std::string_view cp437);

// The code page 437 byte 80h-FFh whose glyph is code point cp, or 0 when
// none has it.
std::uint8_t UnicodeToCp437(char32_t cp);

// Turns UTF-8 from the caller into code page 437. A character split across
// two reads is completed by the next call. A character that has no glyph in
// 80h-FFh becomes "?"; bytes that are not UTF-8 (stray continuation bytes,
// overlong forms, surrogates, anything past U+10FFFF, a sequence cut short by
// another character) are dropped.
class Utf8ToCp437Decoder {
 public:
  // Appends the code page 437 bytes of the complete characters to out and
  // keeps an unfinished one for the next call.
  void Decode(const std::uint8_t* bytes, std::size_t count, std::string& out);
  void Decode(std::string_view utf8, std::string& out);

  // True while the start of a character waits for its remaining bytes.
  bool Pending() const { return utf8_.Gathered() != 0; }
  // Forgets an unfinished character.
  void Reset();

 private:
  void Take(std::uint8_t byte, std::string& out);

  Utf8Decoder utf8_;
};

// A caller's line that speaks UTF-8: wraps another line, turns what the
// door writes from code page 437 into UTF-8 and what the caller sends back
// into code page 437. Everything else (descriptors, carrier, rate, modem
// control, closing) is the wrapped line's.
//
// Write takes the door's bytes whole or not at all: when the wrapped line
// cannot take all of their UTF-8 form, the rest is kept here and sent first
// on the next Flush or Write, and Write takes nothing more until it has gone,
// so a caller who stops reading still slows the door down.
class Utf8Line : public WrappedLine {
 public:
  explicit Utf8Line(std::unique_ptr<Line> inner);

  std::size_t Read(std::uint8_t* buffer, std::size_t max) override;
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  // With nothing kept back, Write takes whatever it is given.
  std::size_t Room() const override {
    return pending_.empty() ? std::numeric_limits<std::size_t>::max() : 0;
  }
  // The door's bytes before they are turned into UTF-8, a batch at a time:
  // room while nothing is kept back, and CommitOutput writes them.
  std::uint8_t* OutputSpace(std::size_t& room) override {
    room = pending_.empty() ? raw_.size() : 0;
    return room > 0 ? raw_.data() : nullptr;
  }
  void CommitOutput(std::size_t count) override {
    Write(raw_.data(), std::min(count, raw_.size()));
  }
  void Flush() override;
  bool OutputPending() const override;
  std::size_t OutputHeld() const override { return pending_.size() + inner_->OutputHeld(); }
  void Drain(int timeout_ms) override;

 private:
  // Hands the kept UTF-8 bytes to the wrapped line; true when none are left.
  bool PushPending();

  std::array<std::uint8_t, 256> raw_{};
  std::string pending_;
  std::string decoded_;
  Utf8ToCp437Decoder decoder_;
};

// line as it is for --charset=cp437, wrapped in a Utf8Line for utf8.
std::unique_ptr<Line> WithCharset(std::unique_ptr<Line> line, std::string_view charset);

}  // namespace host
