// A whole door session, a remote ANSI caller on a FOSSIL port, whose
// TAGLINES.TAG holds the input's bytes. The caller presses Enter as soon as
// the Enter prompt starts.
//
// Rules checked: the session ends with exit code 0 and does not wait past
// the caller's Enter; what the caller is typed on row 17, colour sequences
// left out, is one line of the file as read (UTF-8 as code page 437; see
// TaglineBytes) (or the empty line of an empty file),
// centred in 79 columns when it is no longer than that (a tagline with
// escape sequences of its own is not compared).
#include <string>

#include "base/session.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "tagline/tagline.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

constexpr std::string_view kRow17 = "\x1b[17;1f";
constexpr std::string_view kRow19 = "\x1b[19;1f";

std::string Centred(const std::string& line) {
  if (line.size() > 79) return line;
  const std::size_t pad = 39 - line.size() / 2;
  return std::string(pad, ' ') + line + std::string(79 - pad - line.size(), ' ');
}

}  // namespace

int TaglineFile(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  fuzz_support::Reset(300 * fuzz_support::kSecond);
  fuzz_support::WriteSessionFiles(fuzz_support::Driver::kFossil);
  fuzz_support::WriteFile("TAGLINES.TAG", file);
  fuzz_support::World().CallerAnswers(std::string(kRow19), "\r");

  const fuzz_support::RunResult run = fuzz_support::RunDoor(RunTaglineDoor);
  if (run.script_exhausted) Fail("the session went on after the caller's Enter");
  if (run.exit_code != 0) Fail("the session ended with exit code " + std::to_string(run.exit_code));
  if (DoorSession.CarrierLost || DoorSession.TimeExpired) Fail("the session did not end normally");

  // The tagline is typed between the moves to rows 17 and 19. A tagline
  // with escape sequences of its own gets colour sequences inside them,
  // which no simple reading of the line takes apart: only the end counts.
  if (file.find('\x1b') != std::string::npos) return 0;
  const std::string& sent = fuzz_support::World().Sent();
  const std::size_t from = sent.find(kRow17);
  const std::size_t to = sent.rfind(kRow19);
  if (from == std::string::npos || to == std::string::npos || to < from)
    Fail("no tagline was typed");
  const std::string typed =
      fuzz_support::WithoutSgr(sent.substr(from + kRow17.size(), to - from - kRow17.size()));

  std::vector<std::string> lines =
      fuzz_support::DosLines(fuzz_support::TaglineBytes(file), 255, false);
  if (lines.empty()) lines.emplace_back();
  for (const std::string& line : lines) {
    const std::string shown = fuzz_support::WithoutSgr(Centred(line));
    if (line.size() <= 79 ? typed == shown : typed.find(shown) != std::string::npos) return 0;
  }
  Fail("the typed tagline is none of the file's lines");
  return 0;
}

}  // namespace fuzz_targets
