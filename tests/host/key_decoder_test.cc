/*
 * Feeds terminal bytes to the key decoder and compares the PC keys that come out, as pairs of
 * character and scan code. One table of cases is run whole, byte by byte and cut in two at each
 * inner point, and the keys must be the same each time. Decode does this with a fresh decoder and
 * a made-up clock, letting the time-out pass at the end. The last tests call Feed and Expire
 * themselves, because there the result depends on when bytes arrive.
 */
#include "host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::pair<int, int>>;  // {character, scan}

// Empties the decoder's queue, so a later call on the same decoder gives only keys decoded since.
Keys TakeAll(host::KeyDecoder& d) {
  Keys keys;
  pc::KeyEvent k;
  while (d.TakeKey(k)) keys.emplace_back(k.character, k.scan);
  return keys;
}

// Decodes bytes fed in the given pieces, all within the escape time-out,
// then lets the time-out pass.
Keys Decode(const std::vector<std::string>& pieces) {
  host::KeyDecoder d;
  std::int64_t now = 1'000'000;
  for (const std::string& piece : pieces) {
    d.Feed(piece, now);
    // The step has to stay below the time-out; otherwise an ESC at the end of one piece would
    // become a key of its own before the next piece came.
    now += 1'000;
  }
  // Settles what is still undecided: without this the lone ESC and ESC O rows would give no key.
  d.Expire(now + host::KeyDecoder::kEscapeTimeoutUs);
  return TakeAll(d);
}

struct Case {
  const char* name;
  std::string bytes;
  // Character 0 marks a key known by its scan code alone, as {0, 0x3B} for F1; scan 0 marks a
  // character that came as UTF-8, as {0x82, 0} for é. An empty list means that no key may come.
  Keys keys;
};

// Each row gives the keys as they stand after the time-out, however the bytes were cut. Literals
// are broken after an escape such as \x1B where the next character is a hex digit, which the
// escape would otherwise swallow.
const Case kCases[] = {
    {"letters and digits", "aZ1 ", {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}, {' ', 0x39}}},
    {"enter, tab, backspace as DEL and BS",
     "\r\t\x7F\x08",
     {{0x0D, 0x1C}, {0x09, 0x0F}, {0x08, 0x0E}, {0x08, 0x0E}}},
    {"control letters", "\x01\x03\x13", {{0x01, 0x1E}, {0x03, 0x2E}, {0x13, 0x1F}}},
    {"F1-F4 in SS3 form", "\x1BOP\x1BOQ\x1BOR\x1BOS", {{0, 0x3B}, {0, 0x3C}, {0, 0x3D}, {0, 0x3E}}},
    {"F1-F5 in VT220 form",
     "\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~",
     {{0, 0x3B}, {0, 0x3C}, {0, 0x3D}, {0, 0x3E}, {0, 0x3F}}},
    {"F6-F10",
     "\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~",
     {{0, 0x40}, {0, 0x41}, {0, 0x42}, {0, 0x43}, {0, 0x44}}},
    {"Linux console F1-F5", "\x1B[[A\x1B[[E", {{0, 0x3B}, {0, 0x3F}}},
    {"cursor keys", "\x1B[A\x1B[B\x1B[D\x1B[C", {{0, 0x48}, {0, 0x50}, {0, 0x4B}, {0, 0x4D}}},
    {"cursor keys in application mode", "\x1BOA\x1BOD", {{0, 0x48}, {0, 0x4B}}},
    {"home and end, three ways",
     "\x1B[H\x1B[F\x1B[1~\x1B[4~\x1BOH\x1BOF",
     {{0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}}},
    {"page keys, insert, delete",
     "\x1B[5~\x1B[6~\x1B[2~\x1B[3~",
     {{0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}}},
    {"modified keys",
     "\x1B[1;5D\x1B[1;2P\x1B[15;5~\x1B[1;3A",
     {{0, 0x73}, {0, 0x54}, {0, 0x62}, {0, 0x98}}},
    {"alt with letters and digits",
     "\x1B"
     "c\x1BT\x1B"
     "1\x1B"
     "0",
     {{0, 0x2E}, {0, 0x14}, {0, 0x78}, {0, 0x81}}},
    {"meta bytes", "\xE3\xD4", {{0, 0x2E}, {0, 0x14}}},
    {"UTF-8 letters of the PC set", "\xC3\xA9\xC3\x9F", {{0x82, 0}, {0xE1, 0}}},
    {"UTF-8 with no PC glyph is dropped", "x\xE2\x82\xACy", {{'x', 0x2D}, {'y', 0x15}}},
    // The three-byte overlong form of U+00C7 is not the PC's C cedilla.
    {"an overlong form is no character", "x\xE0\x83\x87y", {{'x', 0x2D}, {'y', 0x15}}},
    {"a surrogate is no character", "x\xED\xB2\x80y", {{'x', 0x2D}, {'y', 0x15}}},
    {"lone ESC after the time-out", "\x1B", {{0x1B, 0x01}}},
    {"ESC ESC", "\x1B\x1B", {{0x1B, 0x01}, {0x1B, 0x01}}},
    {"ESC then Enter", "\x1B\r", {{0x1B, 0x01}, {0x0D, 0x1C}}},
    {"unknown sequences are dropped whole",
     "a\x1B[99~b\x1B[?1;2cc\x1B[Id\x1BOze\x1B[1;2;3Af",
     {{'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20}, {'e', 0x12}, {'f', 0x21}}},
    {"mouse report dropped", "\x1B[<0;10;5Mq", {{'q', 0x10}}},
    {"sequence broken by a control byte", "\x1B[1\rx", {{0x0D, 0x1C}, {'x', 0x2D}}},
    {"unfinished sequence dropped at the time-out", "\x1B[1;5", {}},
    {"ESC O and nothing more is Alt-O", "\x1BO", {{0, 0x18}}},
};

TEST(KeyDecoder, SequencesWhole) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Decode({c.bytes}), c.keys) << c.name;
  }
}

TEST(KeyDecoder, SequencesByteByByte) {
  for (const Case& c : kCases) {
    std::vector<std::string> pieces;
    for (char ch : c.bytes) pieces.emplace_back(1, ch);
    EXPECT_EQ(Decode(pieces), c.keys) << c.name;
  }
}

TEST(KeyDecoder, SequencesSplitAtEveryPoint) {
  for (const Case& c : kCases) {
    // A row of one byte has no inner cut and is not run here.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(Decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.keys)
          << c.name << " cut at " << cut;
    }
  }
}

TEST(KeyDecoder, EscapeWaitsForTheTimeOut) {
  host::KeyDecoder d;
  d.Feed("\x1B", 0);
  EXPECT_TRUE(d.Waiting());
  EXPECT_EQ(d.DeadlineUs(), host::KeyDecoder::kEscapeTimeoutUs);
  // One microsecond early the ESC must still wait; at the deadline itself it becomes a key.
  d.Expire(host::KeyDecoder::kEscapeTimeoutUs - 1);
  EXPECT_FALSE(d.HasKey());
  d.Expire(host::KeyDecoder::kEscapeTimeoutUs);
  EXPECT_EQ(TakeAll(d), (Keys{{0x1B, 0x01}}));
  EXPECT_FALSE(d.Waiting());
}

TEST(KeyDecoder, LateRestOfASequenceIsTypedKeys) {
  // ESC, then "[A" well after the time-out: the sysop pressed Esc, then
  // typed [ and A.
  host::KeyDecoder d;
  d.Feed("\x1B", 0);
  // No Expire comes in between: Feed has to see from its own time that the ESC is overdue, and
  // settle it before reading the new bytes.
  d.Feed("[A", 2 * host::KeyDecoder::kEscapeTimeoutUs);
  EXPECT_EQ(TakeAll(d), (Keys{{0x1B, 0x01}, {'[', 0x1A}, {'A', 0x1E}}));
}

TEST(KeyDecoder, MetaByteDecidedByTheNextByteOrTheTimeOut) {
  host::KeyDecoder d;
  d.Feed("\xE3", 0);  // could begin a three-byte UTF-8 character
  EXPECT_TRUE(d.Waiting());
  EXPECT_FALSE(d.HasKey());
  // No continuation byte came, so E3h is taken as 63h, "c", with the top bit set.
  d.Expire(host::KeyDecoder::kEscapeTimeoutUs);
  EXPECT_EQ(TakeAll(d), (Keys{{0, 0x2E}}));  // Alt-C
}

}  // namespace
