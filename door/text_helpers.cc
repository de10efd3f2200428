#include "door/text_helpers.h"

#include <array>
#include <random>
#include <string>

#include "base/session.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/status.h"
#include "pc/machine.h"
#include "runtime/files.h"

namespace {

std::mt19937 random_generator{1};

// Frames of the Enter prompt: each line of the prompt file behind a carriage
// return and a blank, so that every frame overwrites the one before it.
constexpr std::size_t kMaxPromptFrames = 18;
constexpr std::size_t kPromptFrameLength = 128;

std::uint8_t ClassColor(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return 8;
  if (c >= 'a' && c <= 'z') return 15;
  if (c >= 0x3A && c <= 0x3C) return 15;  // ':' ';' '<'
  if (c >= '0' && c <= '9') return 12;
  if (c < 0x20 || c > 0x7F) return 15;
  return 12;
}

// An extended key on the local keyboard is a sysop command, never the key
// that ends the prompt: it is read and acted on here (help line, more or
// less time, chat, drop the caller), and the prompt goes on.
void TakeSysopKeys() {
  for (;;) {
    pc::Registers r;
    r.set_ah(0x01);
    pc::Intr(0x16, r);
    const bool waiting = (r.flags & pc::Registers::kZeroFlag) == 0;
    if (!waiting || r.al() != 0 || r.ah() == 0) return;
    ReadLocalKey();
  }
}

}  // namespace

DosTime GetDosTime() {
  pc::Registers r;
  r.set_ah(0x2C);
  pc::Intr(0x21, r);
  return DosTime{r.ch(), r.cl(), r.dh(), r.dl()};
}

DosDate GetDosDate() {
  pc::Registers r;
  r.set_ah(0x2A);
  pc::Intr(0x21, r);
  return DosDate{r.cx, r.dh(), r.dl(), r.al()};
}

void Randomize() {
  const DosTime t = GetDosTime();
  const DosDate d = GetDosDate();
  random_generator.seed(static_cast<std::uint32_t>(
      ((((d.day * 24 + t.hour) * 60 + t.minute) * 60 + t.second) * 100) + t.hundredths));
}

std::int32_t Random(std::int32_t n) {
  if (n <= 0) return 0;
  std::uniform_int_distribution<std::int32_t> pick(0, n - 1);
  return pick(random_generator);
}

runtime::Text255 LowerCase(std::string_view text) {
  runtime::Text255 result = text;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i] >= 'A' && result[i] <= 'Z')
      result[i] = static_cast<char>(result[i] + ('a' - 'A'));
  }
  return result;
}

runtime::Text255 ProperCase(std::string_view text) {
  runtime::Text255 result = LowerCase(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    const std::uint8_t before = i == 0 ? 0 : result.Byte(i - 1);
    const bool starts_word = i == 0 || (before >= 0x20 && before <= 0x40 && before != '\'');
    if (starts_word && result[i] >= 'a' && result[i] <= 'z') {
      result[i] = static_cast<char>(result[i] - ('a' - 'A'));
    }
  }
  return result;
}

runtime::Text255 RepeatChar(char ch, std::uint8_t count) {
  return runtime::Text255(std::string(count, ch));
}

runtime::Text255 NumberText(std::int32_t n) { return runtime::Text255(std::to_string(n)); }

runtime::Text255 CenterText(std::string_view text) {
  const runtime::Text255 line = text;
  const int length = static_cast<int>(line.size());
  // A text wider than the line cannot be centred; it is shown as it is.
  if (length > 79) return line;
  const int pad = 39 - length / 2;
  runtime::Text255 result = RepeatChar(' ', static_cast<std::uint8_t>(pad));
  result += line;
  result += RepeatChar(' ', static_cast<std::uint8_t>(79 - pad - length));
  return result;
}

void ShowClassColoredLine(std::string_view text) {
  const runtime::Text255 line = text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    SetColors(ClassColor(line.Byte(i)), 0);
    SendText(std::string_view(line.data() + i, 1));
  }
  SendLine();
}

void WaitTicks(std::int32_t ticks) {
  if (ticks <= 0) return;
  // The count goes back to 0 at midnight; the ticks are counted one step at
  // a time so that a wait across midnight still lasts its n ticks.
  std::uint32_t last = pc::TickCount();
  std::int64_t elapsed = 0;
  while (elapsed < ticks) {
    const std::uint32_t now = pc::TickCount();
    elapsed += now >= last ? now - last : now + pc::Machine::kTicksPerDay - last;
    last = now;
  }
}

void BlankStatusRow() {
  const runtime::Text255 cells = RepeatChar('\0', 80);
  std::uint8_t* video = pc::VideoMemory();
  constexpr int kRow = 25;
  for (int column = 1; column <= 80; ++column) {
    const std::size_t at =
        static_cast<std::size_t>((kRow - 1) * 160) + static_cast<std::size_t>(column - 1) * 2;
    video[at] = cells.Byte(static_cast<std::size_t>(column - 1));
    video[at + 1] = 0x01;
  }
}

void ShowErrorLine(std::string_view message) {
  SendText("\a");
  pc::Delay(300);
  runtime::Text255 line = "\aError : ";
  line += message;
  SendText(line);
  pc::Delay(300);
  SendText("\a");
}

void ShowEnterPrompt() {
  SendLine();
  Randomize();
  DoorSession.LocalAnsiOn = true;
  const std::string file_name = "Prompts/Enter" + std::to_string(Random(10) + 1) + ".ANS";
  const runtime::Text255 name = std::string_view(file_name);

  std::array<runtime::ShortText<kPromptFrameLength>, kMaxPromptFrames> frames;
  std::size_t frame_count = 0;
  runtime::TextFile file;
  if (file.OpenRead(name, runtime::TextBytes::kSkipByteOrderMark)) {
    // At least one line is read, so an empty file gives one blank frame.
    // Lines after the 18th have no room and are not read.
    do {
      runtime::ShortText<kPromptFrameLength> line;
      file.ReadLine(line);
      runtime::ShortText<kPromptFrameLength> frame = "\r ";
      frame += line;
      frames[frame_count++] = frame;
    } while (!file.Eof() && frame_count < kMaxPromptFrames);
    file.Close();
  } else {
    // Without its file the prompt still waits for the caller, on a blank
    // frame; the log tells the sysop which file to put back.
    frames[frame_count++] = "\r ";
    WriteLogLine("Error Cant Find " + name.str());
  }

  const pc::KeyWait waiting;
  std::size_t index = 0;
  do {
    ++index;
    SendText(frames[index - 1]);
    if (index == frame_count) index = 0;
    pc::Delay(100);
    // The prompt may wait a long time: the sysop's keys work, and the status
    // clock and the time limit are kept as in any other wait for a key.
    TakeSysopKeys();
    if (DoorSession.StatusUpdatesOn) RefreshStatusLine();
  } while (!KeyAvailable());
  DoorSession.LocalAnsiOn = false;
}
