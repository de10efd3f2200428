// Output to both screens. Every writer sends to the caller first (unless the
// session is local) and then to the local screen, which takes one of three
// paths: nothing at all when the sysop blanked it (only the cursor column
// moves on), the local ANSI emulator while a display file or a prompt plays,
// or the console as plain text.
#include "door/output.h"

#include <cstddef>
#include <string>

#include "base/session.h"
#include "comm/front.h"
#include "door/input.h"
#include "door/status.h"
#include "localscreen/ansi.h"
#include "localscreen/console.h"
#include "runtime/files.h"

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kLineEnd = "\r\n";

// SGR colour numbers, indexed by the PC colour's base (black, blue, green,
// cyan, red, magenta, brown, grey): the PC and ANSI orders differ.
constexpr int kAnsiForegroundCodes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int kAnsiBackgroundCodes[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Display-file extensions by GraphicsMode (RIP sends the ANSI file); modes
// above RIP have none.
constexpr std::string_view kGraphicsExtensions[GraphicsRip + 1] = {"",     "",     ".ASC",
                                                                   ".ANS", ".MUS", ".ANS"};

// The attributes a new foreground needs on top of the caller's current
// ones. Rows are the class of the new colour, columns the class of the old
// one (plain, bright, blinking, bright blinking). A prefix that starts with
// "0;" resets the terminal's attributes, so the background must follow it
// in the same sequence.
constexpr std::string_view kPrefixes[4][4] = {
    {"", "0;", "0;", "0;"},
    {"1;", "", "0;1;", "0;1;"},
    {"5;", "0;5;", "", "0;5;"},
    {"1;5;", "5;", "1;", ""},
};

int ColourClass(std::uint8_t fg) { return fg >= 32 ? 3 : fg / 8; }
int ColourBase(std::uint8_t fg) { return fg % 8; }

// The SGR parameters that change the caller's foreground to fg: the prefix
// for the old and the new colour, then fg's colour number.
std::string ForegroundParameters(std::uint8_t fg) {
  std::string parameters(kPrefixes[ColourClass(fg)][ColourClass(DoorSession.RemoteForeground)]);
  parameters += std::to_string(kAnsiForegroundCodes[ColourBase(fg)]);
  return parameters;
}

// Whether the parameters begin by resetting the terminal's attributes,
// which leaves its background black.
bool ResetsAttributes(std::string_view parameters) { return parameters.starts_with("0;"); }

std::string_view Cut255(std::string_view text) { return text.substr(0, 255); }

// The remote half of SendText and SendLine: carrier first, then the bytes.
void SendRemoteBytes(std::string_view bytes) {
  if (!CommCarrier()) HandleCarrierLoss();
  for (char c : bytes) CommSendByte(static_cast<std::uint8_t>(c));
}

// The local half of the text writers. A blanked screen only moves the
// cursor's column on, as if the text had been written on that row.
void LocalPart(std::string_view text, bool line_end) {
  if (DoorSession.LocalVideoOff) {
    ConsoleGotoXY(ConsoleWhereX() + static_cast<int>(text.size()), ConsoleWhereY());
    if (line_end) ConsoleWriteLine();
  } else if (DoorSession.LocalAnsiOn) {
    LocalAnsiText(text);
    if (line_end) LocalAnsiText(kLineEnd);
  } else if (line_end) {
    ConsoleWriteLine(text);
  } else {
    ConsoleWrite(text);
  }
}

std::string Sgr(std::string_view parameters) {
  std::string s;
  s += kEsc;
  s += '[';
  s += parameters;
  s += 'm';
  return s;
}

// Writes text with its pipe codes acted on; write_char shows one character.
template <typename WriteChar>
void PipeText(std::string_view text, WriteChar write_char) {
  text = Cut255(text);
  int skip = 0;
  for (std::size_t j = 0; j < text.size(); ++j) {
    if (ParsePipeCode(text.substr(j, 3))) skip = 1;
    if (skip == 0) {
      write_char(text[j]);
    } else if (++skip == 4) {
      skip = 0;
    }
  }
}

}  // namespace

void DoorIoStart() { InputStart(); }

void SendRemote(std::string_view text) { SendRemoteBytes(Cut255(text)); }

void SendText(std::string_view text) {
  text = Cut255(text);
  if (!DoorSession.LocalMode) SendRemoteBytes(text);
  LocalPart(text, false);
}

void SendLine(std::string_view text) {
  text = Cut255(text);
  if (!DoorSession.LocalMode) {
    std::string bytes(text);
    bytes += kLineEnd;
    SendRemoteBytes(bytes);
  }
  LocalPart(text, true);
  if (DoorSession.LocalVideoOff) return;
  DoorSession.LinesSincePause = static_cast<std::int16_t>(DoorSession.LinesSincePause + 1);
  if (DoorSession.LinesSincePause == DoorSession.ScreenRows - 1) {
    DoorSession.LinesSincePause = 1;
    if (DoorSession.PagerOn) MorePrompt();
  }
}

void SendChar(char ch) {
  if (!DoorSession.LocalMode) CommSendByte(static_cast<std::uint8_t>(ch));
  if (DoorSession.LocalVideoOff) {
    ConsoleGotoXY(ConsoleWhereX() + 1, ConsoleWhereY());
  } else if (DoorSession.LocalAnsiOn) {
    LocalAnsiChar(ch);
  } else {
    ConsoleWriteChar(ch);
  }
}

void SendPipeText(std::string_view text) {
  PipeText(text, [](char c) { SendText(std::string_view(&c, 1)); });
}

void LocalPipeText(std::string_view text) {
  PipeText(text, [](char c) { ConsoleWriteChar(c); });
}

void ClearScreen() {
  if (!DoorSession.LocalMode) SendRemote("\x1B[2J");
  if (DoorSession.LocalVideoOff) {
    LocalTextColor(DoorSession.StatusForeground);
    LocalTextBackground(DoorSession.StatusBackground);
  }
  ConsoleClearWindow();
  if (DoorSession.LocalVideoOff) ShowLocalBlank();
  DoorSession.LinesSincePause = 1;
}

void ClearToEol() {
  if (!DoorSession.LocalMode) SendRemote("\x1B[K");
  ConsoleClearToEol();
}

void GotoXYBoth(int column, int row) {
  ConsoleGotoXY(column, row);
  DoorSession.LinesSincePause = static_cast<std::int16_t>(row);
  if (!DoorSession.LocalMode) {
    std::string s;
    s += kEsc;
    s += '[';
    s += std::to_string(row);
    s += ';';
    s += std::to_string(column);
    s += 'f';
    SendRemote(s);
  }
}

void ClearRows(int column, int first_row, int last_row) {
  for (int row = first_row; row <= last_row; ++row) {
    GotoXYBoth(column, row);
    ClearToEol();
  }
}

void LocalTextColor(std::uint8_t fg) {
  if (fg > 31) return;
  if (DoorSession.LocalColorOn) ConsoleSetForeground(fg);
  DoorSession.LocalForeground = fg;
}

void LocalTextBackground(std::uint8_t bg) {
  if (bg > 7) return;
  if (DoorSession.LocalColorOn) ConsoleSetBackground(bg);
  DoorSession.LocalBackground = bg;
}

void SetForeground(std::uint8_t fg) {
  if (fg > 31 || fg == DoorSession.RemoteForeground) return;
  if (!DoorSession.LocalVideoOff) LocalTextColor(fg);
  if (!DoorSession.LocalMode) {
    const std::uint8_t bg = DoorSession.RemoteBackground & 7;
    if (bg == 0 && fg == 7) {
      SendRemote(Sgr("0"));
    } else {
      std::string parameters = ForegroundParameters(fg);
      if (ResetsAttributes(parameters) && bg != 0) {
        parameters += ';';
        parameters += std::to_string(kAnsiBackgroundCodes[bg]);
      }
      SendRemote(Sgr(parameters));
    }
  }
  DoorSession.RemoteForeground = fg;
}

void SetBackground(std::uint8_t bg) {
  if (bg > 7 || bg == DoorSession.RemoteBackground) return;
  if (!DoorSession.LocalVideoOff) LocalTextBackground(bg);
  DoorSession.RemoteBackground = bg;
  if (!DoorSession.LocalMode) {
    if (bg == 0 && DoorSession.RemoteForeground == 7) {
      SendRemote(Sgr("0"));
    } else {
      SendRemote(Sgr(std::to_string(kAnsiBackgroundCodes[bg])));
    }
  }
}

void SetColors(std::uint8_t fg, std::uint8_t bg) {
  if (bg > 7 || fg > 31) return;
  const bool fg_differs = fg != DoorSession.RemoteForeground;
  const bool bg_differs = bg != DoorSession.RemoteBackground;
  if (!fg_differs && !bg_differs) return;
  if (!fg_differs || !bg_differs) {
    if (fg_differs) {
      SetForeground(fg);
    } else {
      SetBackground(bg);
    }
    return;
  }
  if (!DoorSession.LocalVideoOff) {
    LocalTextColor(fg);
    LocalTextBackground(bg);
  }
  if (!DoorSession.LocalMode) {
    if (fg == 7 && bg == 0) {
      SendRemote(Sgr("0"));
    } else {
      std::string parameters = ForegroundParameters(fg);
      // After a reset the terminal's background is black already.
      if (!(bg == 0 && ResetsAttributes(parameters))) {
        parameters += ';';
        parameters += std::to_string(kAnsiBackgroundCodes[bg]);
      }
      SendRemote(Sgr(parameters));
    }
  }
  DoorSession.RemoteForeground = fg;
  DoorSession.RemoteBackground = bg;
}

bool ParsePipeCode(std::string_view slice) {
  if (slice.size() < 3 || slice[0] != '|') return false;
  char letter = slice[1];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const char digit = slice[2];
  if (digit < '0' || digit > '9') return false;
  const int d = digit - '0';
  switch (letter) {
    case '0': SetForeground(static_cast<std::uint8_t>(d)); return true;
    case '1':
      if (d <= 5) {
        SetForeground(static_cast<std::uint8_t>(10 + d));
      } else {
        SetBackground(static_cast<std::uint8_t>(d - 6));
      }
      return true;
    case '2':
      if (d > 3) return false;
      SetBackground(static_cast<std::uint8_t>(4 + d));
      return true;
    case 'B':
      if (d > 7) return false;
      SetBackground(static_cast<std::uint8_t>(d));
      return true;
    default: return false;
  }
}

void MorePrompt() {
  SendText("<More>");
  GetKey();
  SendText("\b\b\b\b\b\b");
  // The caller's terminal keeps "<More>" until it is overwritten; the local
  // screen wipes it at once.
  ConsoleWrite("      \b\b\b\b\b\b");
}

namespace {

// The file a display-file name stands for: a name with a dot as it is,
// otherwise the best extension for the caller's terminal that exists, down
// to the bare name; "ERROR" when none does.
std::string ChooseDisplayFile(std::string_view name) {
  if (name.find('.') != std::string_view::npos) return std::string(name);
  for (int m = DoorSession.GraphicsMode; m >= 0; --m) {
    runtime::Text255 candidate = name;
    if (m <= GraphicsRip) candidate += kGraphicsExtensions[m];
    if (runtime::FileExists(candidate)) return candidate.str();
  }
  return "ERROR";
}

}  // namespace

void ShowDisplayFile(std::string_view name) {
  name = Cut255(name);
  const bool saved_ansi = DoorSession.LocalAnsiOn;
  DoorSession.LocalAnsiOn = true;
  runtime::TextFile file;
  if (!file.OpenRead(ChooseDisplayFile(name), runtime::TextBytes::kSkipByteOrderMark)) {
    runtime::Text255 message = "File ";
    message += name;
    message += " missing - please inform sysop";
    SendLine(message);
    DoorSession.LocalAnsiOn = saved_ansi;
    return;
  }
  // Ctrl-S holds the display until the next key; Ctrl-C and Ctrl-K stop it
  // and throw away what the port still holds for the caller.
  char last_key = ' ';
  std::uint8_t c = 0;
  while (file.ReadChar(c)) {
    if (KeyAvailable()) last_key = GetKey();
    if (last_key == '\x13') last_key = GetKey();
    if (last_key == '\x03' || last_key == '\x0B') {
      file.Close();
      if (!DoorSession.LocalMode) CommPurgeOutput();
      SendLine();
      DoorSession.LocalAnsiOn = saved_ansi;
      return;
    }
    SendChar(static_cast<char>(c));
  }
  file.Close();
  DoorSession.LocalAnsiOn = saved_ansi;
  SetForeground(DoorSession.DefaultForeground);
}
