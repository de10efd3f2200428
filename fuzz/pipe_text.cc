// Text with pipe colour codes, in a remote session of an ANSI caller on a
// FOSSIL port.
//
// Input: byte 0 picks SendPipeText (both screens) or LocalPipeText (the
// characters on the local screen only); the rest is the text, handed over
// in pieces of at most 255 characters, as the kit's texts are. With bit 1 of
// byte 0 the rest is a row of colour calls instead (see CheckColourCalls),
// which reach the blinking colours that pipe codes cannot.
//
// Rules checked: the caller gets the text with exactly the pipe codes taken
// out (none of it for LocalPipeText), plus colour sequences; the colour the
// session says the caller has is the one the last code chose; and a
// terminal that follows the colour sequences the caller got shows that very
// colour (the last two when the text brings no escape sequences of its own).
#include <string>

#include "base/session.h"
#include "door/output.h"
#include "door/startup.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

struct Colour {
  int fg = 7;
  int bg = 0;
};

// The colour a pipe code at the start of s chooses, applied to c; false when
// s does not start with a code.
bool ApplyCode(std::string_view s, Colour& c) {
  if (s.size() < 3 || s[0] != '|') return false;
  const char letter = s[1] >= 'a' && s[1] <= 'z' ? static_cast<char>(s[1] - 32) : s[1];
  const char digit = s[2];
  if (digit < '0' || digit > '9') return false;
  const int d = digit - '0';
  if (letter == '0') {
    c.fg = d;
  } else if (letter == '1' && d <= 5) {
    c.fg = 10 + d;
  } else if (letter == '1') {
    c.bg = d - 6;
  } else if (letter == '2' && d <= 3) {
    c.bg = 4 + d;
  } else if (letter == 'B' && d <= 7) {
    c.bg = d;
  } else {
    return false;
  }
  return true;
}

// What the caller must see of a piece: the piece without its codes.
std::string Printed(std::string_view piece, Colour& c) {
  std::string out;
  for (std::size_t j = 0; j < piece.size(); ++j) {
    if (ApplyCode(piece.substr(j), c)) {
      j += 2;
    } else {
      out += piece[j];
    }
  }
  return out;
}

// A caller's terminal that follows select-graphic-rendition sequences:
// 0 resets, 1 bold, 5 blink, 30-37 and 40-47 the colours. It answers the PC
// colour it shows.
class TerminalColour {
 public:
  void Follow(std::string_view bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
      std::size_t j = i + 2;
      int n = 0;
      std::vector<int> params;
      for (; j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'); ++j) {
        if (bytes[j] == ';') {
          params.push_back(n);
          n = 0;
        } else {
          n = n * 10 + (bytes[j] - '0');
        }
      }
      if (j >= bytes.size() || bytes[j] != 'm') continue;
      params.push_back(n);
      for (int p : params) Apply(p);
      i = j;
    }
  }
  Colour Shown() const {
    // ANSI colour numbers to PC base colours.
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return Colour{kPc[fg_] + (bold_ ? 8 : 0) + (blink_ ? 16 : 0), kPc[bg_]};
  }

 private:
  void Apply(int p) {
    if (p == 0) {
      fg_ = 7;
      bg_ = 0;
      bold_ = blink_ = false;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p >= 30 && p <= 37) {
      fg_ = p - 30;
    } else if (p >= 40 && p <= 47) {
      bg_ = p - 40;
    }
  }
  int fg_ = 7;
  int bg_ = 0;
  bool bold_ = false;
  bool blink_ = false;
};

// Colour calls in a row: each pair of bytes one call, SetForeground,
// SetBackground or SetColors by the first byte, values (some out of range)
// from both. After every call the caller's terminal must show the colour the
// session says it has, and that colour must be what the calls asked for.
void CheckColourCalls(fuzz_support::InputReader& in) {
  fuzz_support::Reset(60 * fuzz_support::kSecond);
  fuzz_support::WriteSessionFiles(fuzz_support::Driver::kFossil);
  bool returned = false;
  // The first rule broken, reported once the run is over.
  std::string broken;
  const fuzz_support::RunResult run = fuzz_support::RunDoor([&] {
    StartSession();
    Colour expected{DoorSession.RemoteForeground, DoorSession.RemoteBackground};
    TerminalColour terminal;
    std::size_t followed = 0;
    while (!in.empty() && broken.empty()) {
      const std::uint8_t op = in.Byte();
      const std::uint8_t value = in.Byte();
      const auto fg = static_cast<std::uint8_t>(value % 34);
      const auto bg = static_cast<std::uint8_t>((op >> 2) % 9);
      switch (op % 3) {
        case 0:
          SetForeground(fg);
          if (fg <= 31) expected.fg = fg;
          break;
        case 1:
          SetBackground(bg);
          if (bg <= 7) expected.bg = bg;
          break;
        default:
          SetColors(fg, bg);
          if (fg <= 31 && bg <= 7) expected = Colour{fg, bg};
          break;
      }
      const std::string& sent = fuzz_support::World().Sent();
      terminal.Follow(std::string_view(sent).substr(followed));
      followed = sent.size();
      const Colour shown = terminal.Shown();
      if (DoorSession.RemoteForeground != expected.fg ||
          DoorSession.RemoteBackground != expected.bg) {
        broken = "the session's colour is not the one the calls asked for";
      } else if (shown.fg != expected.fg || shown.bg != expected.bg) {
        broken = ("after a colour call the caller's terminal shows " + std::to_string(shown.fg) +
                  " on " + std::to_string(shown.bg) + " instead of " + std::to_string(expected.fg) +
                  " on " + std::to_string(expected.bg));
      }
    }
    returned = true;
  });
  if (!broken.empty()) Fail(broken);
  if (run.script_exhausted || !returned) Fail("colour calls ended the session or waited");
}

}  // namespace

int PipeText(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader in(data, size);
  const std::uint8_t mode = in.Byte();
  if (mode & 2) {
    CheckColourCalls(in);
    return 0;
  }
  const bool local_only = (mode & 1) != 0;
  const std::string text = in.Rest();
  fuzz_support::Reset(60 * fuzz_support::kSecond);
  fuzz_support::WriteSessionFiles(fuzz_support::Driver::kFossil);

  Colour start;
  std::size_t from = 0;
  bool returned = false;
  const fuzz_support::RunResult run = fuzz_support::RunDoor([&] {
    StartSession();
    start = Colour{DoorSession.RemoteForeground, DoorSession.RemoteBackground};
    from = fuzz_support::World().Sent().size();
    for (std::size_t at = 0; at < text.size(); at += 255) {
      const std::string_view piece = std::string_view(text).substr(at, 255);
      if (local_only) {
        LocalPipeText(piece);
      } else {
        SendPipeText(piece);
      }
    }
    returned = true;
  });
  if (run.script_exhausted || !returned) Fail("pipe text ended the session or waited");

  Colour expected = start;
  std::string printed;
  for (std::size_t at = 0; at < text.size(); at += 255) {
    printed += Printed(std::string_view(text).substr(at, 255), expected);
  }
  if (DoorSession.RemoteForeground != expected.fg || DoorSession.RemoteBackground != expected.bg) {
    Fail("the session's colour is not the one the last code chose");
  }
  // Escape sequences of the text's own get colour sequences inside them,
  // which no simple reading takes apart again: only the colour counts then.
  if (text.find('\x1b') == std::string::npos) {
    const std::string& sent = fuzz_support::World().Sent();
    if (fuzz_support::WithoutSgr(sent.substr(from)) != (local_only ? std::string() : printed)) {
      Fail("the caller did not get the text without its pipe codes");
    }
    TerminalColour terminal;
    terminal.Follow(sent);
    const Colour shown = terminal.Shown();
    if (shown.fg != expected.fg || shown.bg != expected.bg) {
      Fail("the caller's terminal shows another colour than the session says it has");
    }
  }
  return 0;
}

}  // namespace fuzz_targets
