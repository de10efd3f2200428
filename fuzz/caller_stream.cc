// What a caller sends into a running door session, and what the sysop types
// at the same time, on the scripted World.
//
// Input: a header byte (low bits: the serial driver, FOSSIL, the door's own
// UART driver or DigiBoard; bit 2: the local screen blanked with /V), then
// pieces: a control byte (bit 7: the sysop's keyboard, else the caller's
// line; the low 7 bits: the delay since the previous piece in 20 ms steps,
// the last piece coming at 9 s at the latest), a length byte and that many
// bytes (the low 6 bits are the count). For the caller the top 2 bits of
// the length send those bytes 1, 8, 64 or 256 times over at once, so that a
// short input can still pour in more than the 2 KiB receive rings hold (up
// to 6 KiB in all an input, three rings full). The sysop's bytes
// are keys, each once: below 80h the character itself, from 80h one of the
// extended keys the sysop has (F1, Alt-C, PgUp, PgDn, Alt-T, F2, cursor up,
// Ctrl-Break). The caller hangs up two seconds after the last piece.
//
// Rules checked: whatever arrives, the session ends by itself with exit
// code 0, within a minute of the hang-up.
#include <string>
#include <vector>

#include "fuzz/caller_session.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "tagline/tagline.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;
using fuzz_support::kSecond;

constexpr int kRepeats[4] = {1, 8, 64, 256};
constexpr std::size_t kMostRepeatedBytes = 6 * 1024;

constexpr std::uint8_t kSysopScanCodes[8] = {0x3B, 0x2E, 0x49, 0x51, 0x14, 0x3C, 0x48, 0x00};

// The schedule spans at most the session's own course to the Enter prompt
// and a little past it. A wait for a key (a chat, a paused display) polls the
// line thousands of times a second of virtual time, so a longer schedule
// only makes each input slower, not the session different.
constexpr std::int64_t kStepUs = 20'000;
constexpr std::int64_t kLastPieceUs = 9 * kSecond;
constexpr std::int64_t kHangUpAfterUs = 2 * kSecond;

struct Stream {
  fuzz_support::Driver driver = fuzz_support::Driver::kFossil;
  std::vector<std::string> args;
  std::int64_t hangup_us = 0;
};

// Reads the header and schedules every piece on the World; line_bytes turns
// what the caller sends into what arrives on the door's line.
Stream ScheduleStream(const std::uint8_t* data, std::size_t size, const LineBytes& line_bytes) {
  fuzz_support::InputReader in(data, size);
  Stream stream;
  const std::uint8_t header = in.Byte();
  stream.driver = static_cast<fuzz_support::Driver>((header & 3) % 3);
  if (header & 4) stream.args.push_back("/V");
  testing_support::ScriptedWorld& world = fuzz_support::World();
  std::int64_t at_us = 0;
  std::size_t repeated = 0;
  while (!in.empty()) {
    const std::uint8_t control = in.Byte();
    at_us = std::min(at_us + std::int64_t{control & 0x7F} * kStepUs, kLastPieceUs);
    const std::uint8_t length = in.Byte();
    const std::string once = in.Bytes(length & 0x3F);
    std::string bytes = once;
    if (!(control & 0x80)) {
      for (int i = kRepeats[length >> 6] - 1; i > 0 && repeated < kMostRepeatedBytes; --i) {
        bytes += once;
        repeated += once.size();
      }
    }
    if (control & 0x80) {
      for (const char c : bytes) {
        const auto k = static_cast<std::uint8_t>(c);
        if (k < 0x80) {
          world.PressKey(k, 0, at_us);
        } else {
          world.PressExtended(kSysopScanCodes[k & 7], at_us);
        }
      }
    } else {
      world.CallerSends(line_bytes(bytes), at_us);
    }
  }
  stream.hangup_us = at_us + kHangUpAfterUs;
  world.HangUpAt(stream.hangup_us);
  world.SetTimeLimitUs(stream.hangup_us + 60 * kSecond);
  return stream;
}

}  // namespace

int RunCallerSession(const std::uint8_t* data, std::size_t size, const LineBytes& line_bytes) {
  fuzz_support::Reset(0);
  const Stream stream = ScheduleStream(data, size, line_bytes);
  fuzz_support::WriteSessionFiles(stream.driver);
  const fuzz_support::RunResult run = fuzz_support::RunDoor(RunTaglineDoor, stream.args);
  if (run.script_exhausted) Fail("the session did not end after the caller hung up");
  if (run.exit_code != 0) Fail("the session ended with exit code " + std::to_string(run.exit_code));
  return 0;
}

int CallerStream(const std::uint8_t* data, std::size_t size) {
  return RunCallerSession(data, size, [](const std::string& bytes) { return bytes; });
}

}  // namespace fuzz_targets
