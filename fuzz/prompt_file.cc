// The Enter prompt of a remote session (an ANSI caller on a FOSSIL port),
// every one of the ten prompt files holding the input's bytes. The caller
// presses Enter two seconds after the prompt starts.
//
// Rules checked: the prompt returns once the caller's key is waiting,
// leaving the key unread and the local ANSI rendering off; what the caller
// gets is a line end and then the frames in turn, each frame a carriage
// return, a blank and one line of the file (a leading byte-order mark is
// not shown; the first 18 lines, at least
// one), cut to 128 characters; colour sequences are not counted, since the
// status line's colour codes reach the caller between the frames.
#include <string>

#include "base/session.h"
#include "door/input.h"
#include "door/startup.h"
#include "door/text_helpers.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

// True when shown is the line end and then frames[0], frames[1], ... in turn,
// at least one of them.
bool FramesInTurn(std::string_view shown, const std::vector<std::string>& frames) {
  if (shown.substr(0, 2) != "\r\n") return false;
  shown.remove_prefix(2);
  for (std::size_t i = 0; !shown.empty() || i == 0; ++i) {
    const std::string& frame = frames[i % frames.size()];
    if (shown.substr(0, frame.size()) != frame) return false;
    shown.remove_prefix(frame.size());
  }
  return true;
}

}  // namespace

int PromptFile(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  fuzz_support::Reset(120 * fuzz_support::kSecond);
  fuzz_support::WriteSessionFiles(fuzz_support::Driver::kFossil);
  for (int n = 1; n <= 10; ++n)
    fuzz_support::WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS", file);

  bool returned = false;
  bool key_left = false;
  std::size_t prompt_from = 0;
  const fuzz_support::RunResult run = fuzz_support::RunDoor([&] {
    StartSession();
    testing_support::ScriptedWorld& world = fuzz_support::World();
    world.CallerSends("\r", world.NowUs() + 2 * fuzz_support::kSecond);
    prompt_from = world.Sent().size();
    ShowEnterPrompt();
    returned = true;
    key_left = KeyAvailable();
  });
  if (run.script_exhausted) Fail("the prompt went on after the caller's key");
  if (!returned)
    Fail("the prompt ended the session (exit code " + std::to_string(run.exit_code) + ")");
  if (!key_left) Fail("the prompt took the caller's key");
  if (DoorSession.LocalAnsiOn) Fail("the prompt left the local ANSI rendering on");

  std::vector<std::string> frames;
  for (const std::string& line :
       fuzz_support::DosLines(fuzz_support::WithoutByteOrderMark(file), 128, true)) {
    if (frames.size() == 18) break;
    frames.push_back(fuzz_support::WithoutSgr(("\r " + line).substr(0, 128)));
  }
  // The status line's colour codes reach the caller too, between frames.
  const std::string shown =
      fuzz_support::WithoutSgr(fuzz_support::World().Sent().substr(prompt_from));
  if (!FramesInTurn(shown, frames)) {
    Fail("the caller did not get the prompt file's frames in turn: got \"" +
         fuzz_support::Escaped(shown) + "\", first frame \"" + fuzz_support::Escaped(frames[0]) +
         "\"");
  }
  return 0;
}

}  // namespace fuzz_targets
