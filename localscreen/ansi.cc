// The local ANSI emulator: a two-state machine (normal, collecting after ESC)
// whose state, one AnsiState, lives for the whole run, so a sequence may
// arrive in pieces.
// A sequence runs as soon as its final character arrives; nothing but the
// sequence text itself is kept. Colours go straight into the console's
// attribute.
#include "localscreen/ansi.h"

#include <array>
#include <cstdint>

#include "localscreen/console.h"
#include "runtime/short_text.h"

namespace {

constexpr char kEsc = '\x1B';
constexpr char kFormFeed = '\x0C';
constexpr char kTab = '\t';

// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white)
// to PC text colours.
constexpr std::array<std::uint8_t, 8> AnsiToPcColor = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<std::uint8_t, 8> AnsiToPcBright = {8, 12, 10, 14, 9, 13, 11, 15};

// Which kinds of SGR number the sequence being run has held; FixUpColours
// reads them when the sequence ends.
struct SgrSeen {
  bool reset = false;
  bool attribute = false;
  bool fore = false;
  bool back = false;
};

// Everything the interpreter keeps between two calls, as a terminal's parser
// keeps it: where it is in a sequence, what it has collected, the SGR state
// the next sequence builds on and the saved cursor. Program start is the
// value of a fresh one.
struct AnsiState {
  // After an ESC: collecting a sequence (the "[" and what follows it).
  bool in_escape = false;
  // The ESC was the last character: only "[" goes on with the sequence.
  bool expect_bracket = false;
  // The sequence being collected has a private byte (one of "<=>?" first)
  // or an intermediate byte (20h to 2Fh) after its parameters: it is none of
  // those listed, and ends at its own final byte.
  bool foreign_sequence = false;
  // What came after the ESC, from the "[" on.
  runtime::ShortText<255> sequence;
  bool bold = false;
  bool blink = false;
  // The last ANSI foreground number (0 to 7), which bold and blink apply to.
  std::uint16_t fore = 0;
  std::uint16_t saved_column = 0;
  std::uint16_t saved_row = 0;
  // Cleared when each SGR sequence has run.
  SgrSeen sgr_seen;

  // Leaves the sequence being collected, if any.
  void EndSequence() {
    in_escape = false;
    foreign_sequence = false;
    sequence.clear();
  }
};

// The one interpreter of the local screen.
AnsiState State;

// The characters that end a sequence and have it run. 0Eh is one of them;
// it has no meaning of its own and leaves through the fall-back.
constexpr std::array<bool, 256> MakeFinalTable() {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("\x0E"
                                       "ABCDHJKfkmsu"))
    table[static_cast<std::uint8_t>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kFinal = MakeFinalTable();

bool IsFinal(char ch) { return kFinal[static_cast<std::uint8_t>(ch)]; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
// The byte classes of a control sequence, as terminals read them.
bool IsIntermediate(char ch) { return ch >= 0x20 && ch <= 0x2F; }
bool IsPrivateMarker(char ch) { return ch >= 0x3C && ch <= 0x3F; }
bool IsFinalByte(char ch) { return ch >= 0x40 && ch <= 0x7E; }
int DigitValue(char ch) { return ch - '0'; }

// Positions are counted from 1, the "[" being position 1.
char At(const runtime::ShortText<255>& s, std::size_t position) { return s[position - 1]; }

// The one- or two-digit number at position, or fallback when no digit is
// there. A third digit is not part of it.
int ParameterAt(const runtime::ShortText<255>& s, std::size_t position, int fallback) {
  if (position > s.size() || !IsDigit(At(s, position))) return fallback;
  int value = DigitValue(At(s, position));
  if (position + 1 <= s.size() && IsDigit(At(s, position + 1))) {
    value = 10 * value + DigitValue(At(s, position + 1));
  }
  return value;
}

// Foreground f, with the blink bit set or cleared.
void SetAnsiForeground(std::uint8_t f, bool blinking) {
  ConsoleSetTextAttr(
      static_cast<std::uint8_t>((ConsoleTextAttr() & 0x70) | f | (blinking ? 0x80 : 0)));
}

void SetAnsiBackground(std::uint8_t b) {
  ConsoleSetTextAttr(static_cast<std::uint8_t>((ConsoleTextAttr() & 0x8F) | (b << 4)));
}

void ApplySgr(int v) {
  SgrSeen& seen = State.sgr_seen;
  if (v == 0) {
    State.bold = false;
    State.blink = false;
    seen.reset = true;
    seen.attribute = true;
  } else if (v == 1) {
    State.bold = true;
  } else if (v == 2) {
    // Clears the window, so "ESC[2J" (and "ESC[2m" as well) clears the screen.
    ConsoleClearWindow();
    seen.attribute = true;
  } else if (v == 5) {
    State.blink = true;
    seen.attribute = true;
  } else if (v >= 30 && v <= 37) {
    seen.attribute = true;
    seen.fore = true;
    State.fore = static_cast<std::uint16_t>(v - 30);
    SetAnsiForeground(State.bold ? AnsiToPcBright[State.fore] : AnsiToPcColor[State.fore],
                      State.blink);
  } else if (v >= 40 && v <= 47) {
    seen.attribute = true;
    SetAnsiBackground(AnsiToPcColor[static_cast<std::size_t>(v - 40)]);
    seen.back = true;
  }
}

// After the SGR numbers of one sequence: a reset without a colour falls back
// to grey on black, a sequence without any attribute brightens the current
// colour, and bold or blink given alone apply to the current colour.
void FixUpColours() {
  const SgrSeen& seen = State.sgr_seen;
  if (seen.reset && !seen.fore) {
    SetAnsiForeground(7, false);
    State.fore = 7;
    if (!seen.back) SetAnsiBackground(0);
  }
  if (seen.reset && seen.fore && !seen.back) SetAnsiBackground(0);
  if (!seen.attribute) SetAnsiForeground(AnsiToPcBright[State.fore], false);
  if (!seen.fore) {
    if (State.bold) {
      SetAnsiForeground(AnsiToPcBright[State.fore], State.blink);
    } else if (State.blink) {
      SetAnsiForeground(AnsiToPcColor[State.fore], true);
    }
  }
}

// The SGR numbers: one or two digits each, any non-digit between them. The
// body runs at least once, so a sequence without digits applies nothing.
void RunSgr(const runtime::ShortText<255>& s) {
  std::size_t i = 2;
  do {
    if (IsDigit(At(s, i))) {
      int v = DigitValue(At(s, i));
      ++i;
      if (IsDigit(At(s, i))) v = 10 * v + DigitValue(At(s, i));
      ApplySgr(v);
    }
    ++i;
  } while (i < s.size());
  FixUpColours();
  State.sgr_seen = SgrSeen{};
}

void MoveTo(int column, int row) { ConsoleGotoXY(column & 0xFF, row & 0xFF); }

// Row, then column: "ESC[row;columnH". The column is looked for just after
// the row's digits and one separator.
void RunCursorPosition(const runtime::ShortText<255>& s) {
  const int row = ParameterAt(s, 2, 1);
  std::size_t j = 3;
  if (IsDigit(At(s, 2))) j = IsDigit(At(s, 3)) ? 5 : 4;
  const int column = j < s.size() ? ParameterAt(s, j, 1) : 1;
  MoveTo(column, row);
}

// Relative moves stay on the 80x25 screen or do nothing.
void RunRelativeMove(char final, int n) {
  const int column = ConsoleWhereX();
  const int row = ConsoleWhereY();
  switch (final) {
    case 'C':
      if (column + n <= 80) MoveTo(column + n, row);
      break;
    case 'D':
      if (column - n >= 1) MoveTo(column - n, row);
      break;
    case 'A':
      if (row - n >= 1) MoveTo(column, row - n);
      break;
    case 'B':
      if (row + n <= 25) MoveTo(column, row + n);
      break;
    default: break;
  }
}

void ExecuteSequence(const runtime::ShortText<255>& s) {
  const char final = s[s.size() - 1];
  switch (final) {
    case 'K':
    case 'k': ConsoleClearToEol(); break;
    case 's':
      State.saved_column = static_cast<std::uint16_t>(ConsoleWhereX());
      State.saved_row = static_cast<std::uint16_t>(ConsoleWhereY());
      break;
    case 'u': MoveTo(State.saved_column, State.saved_row); break;
    case 'm':
    case 'J': RunSgr(s); break;
    case 'A':
    case 'B':
    case 'C':
    case 'D': RunRelativeMove(final, ParameterAt(s, 2, 1)); break;
    case 'H':
    case 'f': RunCursorPosition(s); break;
    default:
      // Not understood (0Eh, or a text that filled up before its final
      // character): shown as it is, on a line of its own.
      ConsoleWriteLine(s.view());
      break;
  }
}

// A tab writes blanks up to the next column that is a multiple of 8. In a
// window too narrow to have such a column it would never end, so it writes
// no more blanks than any window that has one can need.
void WriteTab() {
  const int most = ConsoleWindowRight() - ConsoleWindowLeft() + 1 + 8;
  int written = 0;
  do {
    ConsoleWriteChar(' ');
    ++written;
  } while (ConsoleWhereX() % 8 != 0 && written < most);
}

// True when everything between the "[" and the last character is a
// parameter or intermediate byte (30h to 3Fh, 20h to 2Fh): the last one then
// belongs to a well-formed control sequence, not to text the sequence has
// swallowed.
bool OnlyParameterBytesBefore(const runtime::ShortText<255>& s) {
  for (std::size_t position = 2; position < s.size(); ++position) {
    const char ch = At(s, position);
    if (ch < 0x20 || ch > 0x3F) return false;
  }
  return true;
}

// The collecting state's handling of one character.
void CollectChar(char ch) {
  if (State.expect_bracket && ch != '[') {
    // Not a sequence after all: the ESC is shown, the character dropped.
    State.blink = false;
    State.bold = false;
    State.in_escape = false;
    State.sequence.clear();
    ConsoleWriteChar(kEsc);
    return;
  }
  State.expect_bracket = false;
  State.sequence += ch;
  if (ch == '\r') {
    State.EndSequence();
    return;
  }
  if ((IsIntermediate(ch) && OnlyParameterBytesBefore(State.sequence)) ||
      (IsPrivateMarker(ch) && State.sequence.size() == 2)) {
    State.foreign_sequence = true;
  }
  if (State.foreign_sequence) {
    // Today's ANSI art sets modes this way (ESC[?7h, ESC[?25l, ESC[=7h):
    // ignored whole, so the text after it is shown.
    if (IsFinalByte(ch)) State.EndSequence();
    return;
  }
  if (IsFinal(ch)) {
    State.in_escape = false;
    ExecuteSequence(State.sequence);
    State.sequence.clear();
  }
}

// One character through the interpreter.
void Interpret(char ch) {
  if (ch == kFormFeed) {
    ConsoleClearWindow();
  } else if (ch == kTab) {
    WriteTab();
  } else if (ch == kEsc) {
    // Inside a sequence this only re-arms the "[" check; what was collected
    // stays in front of what follows. A sequence being ignored is left, as a
    // terminal leaves one for the next ESC.
    if (State.foreign_sequence) {
      State.foreign_sequence = false;
      State.sequence.clear();
    }
    State.in_escape = true;
    State.expect_bracket = true;
  } else if (State.in_escape) {
    CollectChar(ch);
  } else {
    ConsoleWriteChar(ch);
  }
}

bool IsSpecial(char ch) { return ch == kFormFeed || ch == kTab || ch == kEsc; }

}  // namespace

void LocalAnsiStart() { State = AnsiState{}; }

void LocalAnsiReset() {
  State.EndSequence();
  State.blink = false;
  State.bold = false;
}

void LocalAnsiChar(char ch) { Interpret(ch); }

void LocalAnsiText(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (State.in_escape || IsSpecial(s[i])) {
      Interpret(s[i]);
      ++i;
      continue;
    }
    // A run of plain text goes to the console in one write, which treats
    // each character exactly as one write of it would.
    std::size_t end = i + 1;
    while (end < s.size() && !IsSpecial(s[end])) ++end;
    ConsoleWrite(s.substr(i, end - i));
    i = end;
  }
}
