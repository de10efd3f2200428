// The sysop terminal's key decoder.
//
// Input: a series of pieces, each a byte of delay (in units of 10 ms) and a
// byte of length, then that many bytes from the terminal.
//
// Rules checked: the bytes fed all at one moment decode to the same keys
// whether they come whole or one byte at a time; once the escape time-out
// has passed after the last byte, nothing is left waiting; with the pieces
// fed at their own moments, the decoder never leaves a sequence waiting past
// its deadline.
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "host/key_decoder.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

std::vector<pc::KeyEvent> TakeAll(host::KeyDecoder& d) {
  std::vector<pc::KeyEvent> keys;
  pc::KeyEvent k;
  while (d.TakeKey(k)) keys.push_back(k);
  return keys;
}

bool SameKeys(const std::vector<pc::KeyEvent>& a, const std::vector<pc::KeyEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].character != b[i].character || a[i].scan != b[i].scan) return false;
  }
  return true;
}

}  // namespace

int KeyDecoder(const std::uint8_t* data, std::size_t size) {
  struct Piece {
    std::int64_t at_us;
    std::string bytes;
  };
  std::vector<Piece> pieces;
  std::string all;
  fuzz_support::InputReader in(data, size);
  std::int64_t now_us = 1'000'000;
  while (!in.empty()) {
    now_us += std::int64_t{in.Byte()} * 10'000;
    pieces.push_back({now_us, in.Bytes(in.Byte())});
    all += pieces.back().bytes;
  }
  const std::int64_t end_us = now_us + host::KeyDecoder::kEscapeTimeoutUs + 1;

  // All at one moment: whole, and byte by byte.
  host::KeyDecoder whole;
  whole.Feed(all, 0);
  std::vector<pc::KeyEvent> whole_keys = TakeAll(whole);
  host::KeyDecoder single;
  std::vector<pc::KeyEvent> single_keys;
  for (char c : all) {
    single.Feed(std::string_view(&c, 1), 0);
    for (const pc::KeyEvent& k : TakeAll(single)) single_keys.push_back(k);
  }
  if (!SameKeys(whole_keys, single_keys) || whole.Waiting() != single.Waiting()) {
    Fail("keys fed byte by byte decode differently from the same bytes whole");
  }
  whole.Expire(host::KeyDecoder::kEscapeTimeoutUs + 1);
  if (whole.Waiting()) Fail("a sequence still waits after the escape time-out");

  // At their own moments, expiring as a real terminal's wait would.
  host::KeyDecoder timed;
  for (const Piece& p : pieces) {
    if (timed.Waiting() && timed.DeadlineUs() <= p.at_us) timed.Expire(p.at_us);
    timed.Feed(p.bytes, p.at_us);
    TakeAll(timed);
  }
  timed.Expire(end_us);
  if (timed.Waiting()) Fail("a sequence still waits after the escape time-out");
  return 0;
}

}  // namespace fuzz_targets
