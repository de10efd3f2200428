// The caller's character set. The door speaks code page 437, the IBM PC's
// character set; a caller whose terminal speaks UTF-8 (--charset=utf8) gets
// every byte 80h-FFh as the UTF-8 of the glyph the PC shows for it, and what
// the caller types in UTF-8 arrives as code page 437 bytes.
//
// ASCII, control bytes and so every escape sequence the door sends pass
// through unchanged both ways: the symbols the PC draws for 00h-1Fh and 7Fh
// are never sent for them, because on the line those bytes are controls.
//
// Pure functions and a small decoder object; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  bool Pending() const { return needed_ != 0; }
  // Forgets an unfinished character.
  void Reset();

 private:
  void Take(std::uint8_t byte, std::string& out);
  void Start(std::uint8_t byte, std::string& out);

  char32_t code_ = 0;
  int needed_ = 0;        // continuation bytes still to come
  std::uint8_t low_ = 0;  // allowed range of the next continuation byte
  std::uint8_t high_ = 0;
};

}  // namespace host
