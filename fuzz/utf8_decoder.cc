// A UTF-8 caller's bytes turned into code page 437.
//
// Rules checked: the bytes decoded in one piece and the same bytes cut at
// any two points decode alike (an unfinished character waits for the next
// piece); any code page 437 text sent as UTF-8 comes back unchanged.
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "host/charset.h"

namespace fuzz_targets {

int Utf8Decoder(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader in(data, size);
  const std::uint8_t cut_a = in.Byte();
  const std::uint8_t cut_b = in.Byte();
  const std::string bytes = in.Rest();

  std::string whole;
  host::Utf8ToCp437Decoder one;
  one.Decode(bytes, whole);

  std::string pieces;
  host::Utf8ToCp437Decoder three;
  const std::size_t a = bytes.empty() ? 0 : cut_a % (bytes.size() + 1);
  const std::size_t b = a + (bytes.size() - a == 0 ? 0 : cut_b % (bytes.size() - a + 1));
  three.Decode(std::string_view(bytes).substr(0, a), pieces);
  three.Decode(std::string_view(bytes).substr(a, b - a), pieces);
  three.Decode(std::string_view(bytes).substr(b), pieces);
  if (pieces != whole || three.Pending() != one.Pending()) {
    fuzz_support::Fail("UTF-8 cut in pieces decodes differently from the same bytes whole");
  }

  std::string back;
  host::Utf8ToCp437Decoder round;
  round.Decode(host::Cp437TextToUtf8(bytes), back);
  if (back != bytes || round.Pending())
    fuzz_support::Fail("code page 437 text does not survive UTF-8 and back");
  return 0;
}

}  // namespace fuzz_targets
