// The caller's UTF-8 both ways: code page 437 out to UTF-8, UTF-8 in to code
// page 437, with characters split across reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/charset.h"

namespace {

// Appends byte by byte, so a 00h in the list is kept; a plain literal turned into a string would
// end at it.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Comparing hex keeps a failure readable when the bytes are controls or half a character. The loop
// variable must be unsigned: 9Ch gives 9 and 12 as indexes, while a signed char would shift to a
// negative one.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// ---- Code page 437 to UTF-8 (what the caller's terminal receives) ----

struct OutCase {
  const char* name;
  std::string cp437;
  std::string utf8;
};

// Runs each row through both ways in, the one that returns a new string and the one that appends.
TEST(Cp437ToUtf8, ConvertsHighBytesAndPassesEverythingElse) {
  const std::vector<OutCase> cases = {
      {"plain ASCII", "Hello, caller!", "Hello, caller!"},
      {"colour sequence", "\x1b[1;33;44mHi\x1b[0m", "\x1b[1;33;44mHi\x1b[0m"},
      {"controls stay controls", Bytes({0x00, 0x01, 0x07, 0x08, 0x0A, 0x0D, 0x1A, 0x1B, 0x7F}),
       Bytes({0x00, 0x01, 0x07, 0x08, 0x0A, 0x0D, 0x1A, 0x1B, 0x7F})},
      {"accented letters", Bytes({0x80, 0x81, 0x82, 0x98, 0xA4, 0xA5}), "ÇüéÿñÑ"},
      {"shades and blocks", Bytes({0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF}), "░▒▓█▄▌▐▀"},
      {"double box", Bytes({0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC}), "╔═╗║╚╝"},
      {"single box", Bytes({0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC5}), "┌─┐│└┘┼"},
      {"greek and maths", Bytes({0xE0, 0xE1, 0xE3, 0xEA, 0xEC, 0xF1, 0xF6, 0xFB, 0xFC, 0xFD}),
       "αßπΩ∞±÷√ⁿ²"},
      {"currency", Bytes({0x9B, 0x9C, 0x9D, 0x9E, 0x9F}), "¢£¥₧ƒ"},
      {"last row", Bytes({0xF8, 0xF9, 0xFA, 0xFE, 0xFF}), "°∙·■\xC2\xA0"},
      {"mixed with a sequence",
       std::string("\x1b[31m") + Bytes({0xB2}) + "x" + Bytes({0xB2}) + "\r\n", "\x1b[31m▓x▓\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(host::Cp437TextToUtf8(c.cp437)), Hex(c.utf8)) << c.name;
    // Text already there shows that the call adds to the string and does not replace it.
    std::string appended = "prefix:";
    host::AppendCp437AsUtf8(reinterpret_cast<const std::uint8_t*>(c.cp437.data()), c.cp437.size(),
                            appended);
    EXPECT_EQ(appended, "prefix:" + c.utf8) << c.name;
  }
}

// Every byte 80h-FFh has a distinct glyph that the input side maps back to
// the same byte, so a caller can type anything the door can show.
TEST(Cp437ToUtf8, EveryHighByteRoundTrips) {
  // The counter is an int because a byte would wrap from FFh to 00h and the loop would not end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string utf8;
    host::AppendCp437AsUtf8(static_cast<std::uint8_t>(b), utf8);
    // One byte of UTF-8 can only be ASCII, so a shorter result means the byte was not converted.
    ASSERT_GE(utf8.size(), 2u) << std::hex << b;
    host::Utf8ToCp437Decoder decoder;
    std::string back;
    decoder.Decode(utf8, back);
    EXPECT_EQ(Hex(back), Hex(Bytes({b}))) << "byte " << std::hex << b;
    EXPECT_FALSE(decoder.Pending());
  }
}

// ---- UTF-8 to code page 437 (what the caller types) ----

struct InCase {
  const char* name;
  std::string utf8;
  std::string cp437;
};

// Shared by the three tests below, which cut the same inputs differently. A well-formed character
// without a glyph gives one "?", while malformed bytes give nothing: E2 82 AC (the euro sign)
// becomes "?", but C0 AF vanishes. A byte that breaks off a character is then read afresh: in E2
// C3 A9 the E2 is dropped and C3 A9 still gives 82h.
const std::vector<InCase>& InCases() {
  static const std::vector<InCase> cases = {
      {"ASCII and controls", "ab\r\x1b[A\x7f\x03", "ab\r\x1b[A\x7f\x03"},
      {"two-byte letters", "Ça va, Müller ñ",
       "\x80"
       "a va, M\x81ller \xA4"},
      {"three-byte box and shade", "╔═╗░", Bytes({0xC9, 0xCD, 0xBB, 0xB0})},
      {"no-break space", "\xC2\xA0", Bytes({0xFF})},
      {"no glyph: euro sign", "5€", "5?"},
      {"no glyph: four-byte emoji", "a😀b", "a?b"},
      {"no glyph: C1 control", "\xC2\x85", "?"},
      // The symbols the PC draws for control bytes are not turned into
      // those controls: a typed smiley must not act as Ctrl-A.
      {"glyph of a control byte", "☺♥⌂", "???"},
      {"stray continuation bytes",
       "a\x80\xBF"
       "b",
       "ab"},
      {"C0 and C1 leads (overlong ASCII)",
       "\xC0\xAF\xC1\xBF"
       "x",
       "x"},
      {"overlong three-byte",
       "\xE0\x80\xAF"
       "x",
       "x"},
      {"overlong four-byte",
       "\xF0\x80\x80\xAF"
       "x",
       "x"},
      {"surrogate",
       "\xED\xA0\x80"
       "x",
       "x"},
      {"past U+10FFFF",
       "\xF4\x90\x80\x80"
       "x",
       "x"},
      {"bytes F5h-FFh",
       "\xF5\xF8\xFE\xFF"
       "x",
       "x"},
      {"lead cut short by ASCII",
       "\xC3"
       "A",
       "A"},
      {"three-byte cut short by ASCII",
       "\xE2\x95"
       "z",
       "z"},
      {"lead cut short by another lead", "\xE2\xC3\xA9", Bytes({0x82})},
      {"highest code point",
       "\xF4\x8F\xBF\xBF"
       "!",
       "?!"},
  };
  return cases;
}

// One decoder takes all the pieces, so what it holds back at a cut is carried into the next piece.
// The cuts must rise and stay within the input: a cut below the one before would make the length
// wrap round and the piece run to the end. For four bytes and cuts {1, 3} the pieces are byte 0,
// bytes 1 to 2 and byte 3.
std::string DecodeInPieces(const std::string& input, const std::vector<std::size_t>& cuts) {
  host::Utf8ToCp437Decoder decoder;
  std::string out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    decoder.Decode(std::string_view(input).substr(from, cut - from), out);
    from = cut;
  }
  // The rest after the last cut: the whole input when there are no cuts, nothing when the last cut
  // is at the end.
  decoder.Decode(std::string_view(input).substr(from), out);
  return out;
}

TEST(Utf8ToCp437, WholeInput) {
  for (const auto& c : InCases()) {
    EXPECT_EQ(Hex(DecodeInPieces(c.utf8, {})), Hex(c.cp437)) << c.name;
  }
}

TEST(Utf8ToCp437, ByteByByte) {
  for (const auto& c : InCases()) {
    std::vector<std::size_t> cuts;
    // An input of n bytes gets n-1 cuts, so each call sees a single byte.
    for (std::size_t i = 1; i < c.utf8.size(); ++i) cuts.push_back(i);
    EXPECT_EQ(Hex(DecodeInPieces(c.utf8, cuts)), Hex(c.cp437)) << c.name;
  }
}

TEST(Utf8ToCp437, SplitAtEveryPoint) {
  for (const auto& c : InCases()) {
    // Both ends are included, so the decoder also gets an empty piece before and after the input.
    for (std::size_t i = 0; i <= c.utf8.size(); ++i) {
      EXPECT_EQ(Hex(DecodeInPieces(c.utf8, {i})), Hex(c.cp437)) << c.name << " split at " << i;
    }
  }
}

// Mixed input of well-formed characters, their fragments and stray bytes,
// cut at random places: the pieces always decode as the whole does, and
// never into more bytes than came in.
TEST(Utf8ToCp437, RandomInputCutAnywhereDecodesAsAWhole) {
  // Fragments that meet by chance can form a character: C3 followed by BF is ÿ, and C3 followed by
  // "a" is a lead cut short.
  const std::vector<std::string> atoms = {
      "a",        "\x1b[", "é",    "═",    "😀",        "€",        "\xC2\xA0", "\xC3", "\xE2\x95",
      "\xF0\x9F", "\x80",  "\xBF", "\xC0", "\xED\xA0", "\xF4\x90", "\xFF",     "\r\n",
  };
  // The fixed seed gives the same inputs on each run, so a failure can be repeated. Taking
  // remainders of the raw numbers, and not a library distribution, keeps them the same with
  // another standard library.
  std::mt19937 random(1954);
  for (int round = 0; round < 500; ++round) {
    std::string input;
    // 0 to 23 atoms, so empty input is tried as well.
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) input += atoms[random() % atoms.size()];
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < input.size(); ++i) {
      if (random() % 3 == 0) cuts.push_back(i);
    }
    const std::string whole = DecodeInPieces(input, {});
    EXPECT_EQ(Hex(DecodeInPieces(input, cuts)), Hex(whole)) << Hex(input);
    EXPECT_LE(whole.size(), input.size());
  }
}

TEST(Utf8ToCp437, UnfinishedCharacterWaitsForTheNextRead) {
  host::Utf8ToCp437Decoder decoder;
  std::string out;
  // E2 95 are the first two bytes of a three-byte character: only the "x" may come out, and
  // nothing yet for the rest.
  decoder.Decode("x\xE2\x95", out);
  EXPECT_EQ(out, "x");
  EXPECT_TRUE(decoder.Pending());
  decoder.Decode("\x90", out);  // U+2550 ═
  EXPECT_EQ(Hex(out), Hex("x\xCD"));
  EXPECT_FALSE(decoder.Pending());

  // Reset forgets the unfinished character: its last byte alone is dropped.
  decoder.Decode("\xC3", out);
  // Without the reset, C3 and the A9 that follows would join to é and add 82h before the "!".
  decoder.Reset();
  decoder.Decode("\xA9!", out);
  EXPECT_EQ(Hex(out), Hex("x\xCD!"));
}

// The lookup answers 0 for "A" just as for the euro sign, so 0 does not mean that the code page
// lacks the character. Code that uses it has to deal with ASCII separately.
TEST(Utf8ToCp437, UnicodeToCp437Lookups) {
  struct Case {
    char32_t cp;
    int byte;
  };
  const Case cases[] = {
      {0x00C7, 0x80}, {0x00A0, 0xFF}, {0x2588, 0xDB}, {0x03A3, 0xE4}, {0x00DF, 0xE1},
      {0x0041, 0},    {0x263A, 0},    {0x20AC, 0},    {0x10FFFF, 0},  {0x0000, 0},
  };
  for (const auto& c : cases) {
    // A char32_t cannot be written to a narrow stream in C++20, hence the cast.
    EXPECT_EQ(host::UnicodeToCp437(c.cp), c.byte) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

}  // namespace
