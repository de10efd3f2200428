// Code page 437, the IBM PC's character set, as Unicode: the glyphs the PC's
// video adapter draws for every byte, including the symbols of 00h-1Fh and
// the house of 7Fh. And the UTF-8 that Linux text around the PC is written
// in, as far as reading it takes.
#pragma once

#include <cstdint>

namespace pc {

char32_t Cp437Glyph(std::uint8_t byte);

// The byte whose glyph is cp: ASCII as itself, every other glyph as the
// lowest byte that shows it (U+263A is 01h, U+2302 is 7Fh). False when no
// byte shows cp.
bool Cp437ByteOf(char32_t cp, std::uint8_t& byte);

// One UTF-8 decoder for all that reads UTF-8: the caller's line, the
// sysop's keys, doorctl's values, text files saved on Linux. It takes a byte at a time, so a
// character split across two reads is finished by the next, and it accepts only the well-formed
// sequences of the Unicode standard: no overlong forms, no surrogates, nothing past U+10FFFF.
class Utf8Decoder {
 public:
  enum class Result : std::uint8_t {
    kMore,       // the byte begins or continues a character
    kCharacter,  // the byte ends a character (or is ASCII): it is in cp
    kCutShort,   // the unfinished character is dropped; the byte was not
                 // taken and begins afresh
    kNotUtf8,    // the byte can begin no character (a stray continuation
                 // byte, C0h, C1h, F5h-FFh); it is dropped
  };
  Result Take(std::uint8_t byte, char32_t& cp);
  // Bytes of the unfinished character taken so far; 0 between characters.
  int Gathered() const { return gathered_; }
  void Reset();

 private:
  char32_t code_ = 0;
  int gathered_ = 0;
  int needed_ = 0;        // continuation bytes still to come
  std::uint8_t low_ = 0;  // allowed range of the next continuation byte
  std::uint8_t high_ = 0;
};

}  // namespace pc
