// The local console over the emulated PC. The cells are written straight into
// the colour text memory at B800h, as a fast CRT unit does. The hardware
// cursor is placed once at the end of each operation (INT 10h AH=02h), so the
// sysop sees where the next character goes, and a look for a key asks INT
// 16h AH=01h; while those vectors hold the BIOS's own handlers the console
// does both itself, with the same result, and a handler a program has hooked
// in is called instead. The BIOS is asked to report and set the video mode
// and for the keys themselves (INT 16h).
#include "localscreen/console.h"

#include <cstring>

#include "pc/machine.h"

namespace {

constexpr int kScreenColumns = pc::Machine::kColumns;
constexpr int kScreenRows = pc::Machine::kRows;
constexpr std::uint8_t kBlinkBit = 0x80;
// Longest line ConsoleReadLine keeps (a DOS line buffer of 127 with its CR).
constexpr std::size_t kMaxLineLength = 126;

// The window, absolute and 0-based, inclusive.
int WindowLeft = 0;
int WindowTop = 0;
int WindowRight = kScreenColumns - 1;
int WindowBottom = kScreenRows - 1;
// The cursor, absolute and 0-based; always inside the window.
int CursorColumn = 0;
int CursorRow = 0;
std::uint8_t TextAttr = 0x07;
// The scan code of an extended key whose 0 has been handed out.
bool ScanPending = false;
char PendingScan = 0;

std::uint8_t* Cell(std::uint8_t* video, int column, int row) {
  return video +
         (static_cast<std::size_t>(row) * kScreenColumns + static_cast<std::size_t>(column)) * 2;
}

// Asks INT 10h to place the cursor where the console has it.
[[gnu::noinline]] void PlaceCursorThroughBios() {
  pc::Registers r;
  r.set_ah(0x02);
  r.set_bh(0);
  r.set_dh(static_cast<std::uint8_t>(CursorRow));
  r.set_dl(static_cast<std::uint8_t>(CursorColumn));
  pc::Intr(0x10, r);
}

// Shows the cursor where the console has it: after every character, so
// while nothing has hooked INT 10h the BIOS's cursor is placed directly, as
// the call would place it.
void PlaceBiosCursor() {
  pc::Machine& m = pc::M();
  if (m.VideoServiceIsBios()) [[likely]] {
    m.PlaceCursor(static_cast<std::uint8_t>(CursorRow), static_cast<std::uint8_t>(CursorColumn));
  } else {
    PlaceCursorThroughBios();
  }
}

void FillBlanks(std::uint8_t* video, int first_column, int last_column, int row) {
  std::uint8_t* p = Cell(video, first_column, row);
  for (int c = first_column; c <= last_column; ++c) {
    *p++ = ' ';
    *p++ = TextAttr;
  }
}

// Moves the window's rows up by one; only the window's cells move, and its
// bottom row becomes blanks in the current attribute.
void ScrollWindowUp(std::uint8_t* video) {
  const std::size_t width_bytes = static_cast<std::size_t>(WindowRight - WindowLeft + 1) * 2;
  if (WindowLeft == 0 && WindowRight == kScreenColumns - 1) {
    // Rows as wide as the screen lie one after the other: one move.
    std::memmove(Cell(video, 0, WindowTop), Cell(video, 0, WindowTop + 1),
                 width_bytes * static_cast<std::size_t>(WindowBottom - WindowTop));
    FillBlanks(video, WindowLeft, WindowRight, WindowBottom);
    return;
  }
  for (int row = WindowTop; row < WindowBottom; ++row) {
    std::memmove(Cell(video, WindowLeft, row), Cell(video, WindowLeft, row + 1), width_bytes);
  }
  FillBlanks(video, WindowLeft, WindowRight, WindowBottom);
}

void LineFeed(std::uint8_t* video) {
  if (CursorRow < WindowBottom) {
    ++CursorRow;
  } else {
    ScrollWindowUp(video);
  }
}

// One character at the cursor, without placing the BIOS cursor.
inline void PutChar(std::uint8_t* video, char ch) {
  switch (ch) {
    case '\a': pc::M().Beep(); break;
    case '\b':
      if (CursorColumn > WindowLeft) --CursorColumn;
      break;
    case '\r': CursorColumn = WindowLeft; break;
    case '\n': LineFeed(video); break;
    default: {
      std::uint8_t* p = Cell(video, CursorColumn, CursorRow);
      p[0] = static_cast<std::uint8_t>(ch);
      p[1] = TextAttr;
      if (CursorColumn < WindowRight) {
        ++CursorColumn;
      } else {
        CursorColumn = WindowLeft;
        LineFeed(video);
      }
      break;
    }
  }
}

void HomeCursor() {
  CursorColumn = WindowLeft;
  CursorRow = WindowTop;
}

// Takes back the character echoed last: one cell left, onto the end of the
// row above when the echo had wrapped, and blanks it.
void UnechoChar() {
  if (CursorColumn > WindowLeft) {
    --CursorColumn;
  } else if (CursorRow > WindowTop) {
    --CursorRow;
    CursorColumn = WindowRight;
  } else {
    return;
  }
  std::uint8_t* p = Cell(pc::VideoMemory(), CursorColumn, CursorRow);
  p[0] = ' ';
  p[1] = TextAttr;
}

}  // namespace

void LocalScreenInit() {
  WindowLeft = 0;
  WindowTop = 0;
  WindowRight = kScreenColumns - 1;
  WindowBottom = kScreenRows - 1;
  TextAttr = 0x07;
  ScanPending = false;
  PendingScan = 0;
  // The console starts where the BIOS has the cursor.
  pc::Registers r;
  r.set_ah(0x03);
  r.set_bh(0);
  pc::Intr(0x10, r);
  CursorColumn = r.dl() < kScreenColumns ? r.dl() : 0;
  CursorRow = r.dh() < kScreenRows ? r.dh() : 0;
}

void ConsoleWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom) {
    return;
  }
  WindowLeft = left - 1;
  WindowTop = top - 1;
  WindowRight = right - 1;
  WindowBottom = bottom - 1;
  HomeCursor();
  PlaceBiosCursor();
}

void ConsoleGotoXY(int column, int row) {
  const int x = WindowLeft + column - 1;
  const int y = WindowTop + row - 1;
  if (column < 1 || row < 1 || x > WindowRight || y > WindowBottom) return;
  CursorColumn = x;
  CursorRow = y;
  PlaceBiosCursor();
}

int ConsoleWhereX() { return CursorColumn - WindowLeft + 1; }
int ConsoleWhereY() { return CursorRow - WindowTop + 1; }
int ConsoleWindowLeft() { return WindowLeft + 1; }
int ConsoleWindowTop() { return WindowTop + 1; }
int ConsoleWindowRight() { return WindowRight + 1; }
int ConsoleWindowBottom() { return WindowBottom + 1; }

void ConsoleClearWindow() {
  std::uint8_t* video = pc::VideoMemory();
  for (int row = WindowTop; row <= WindowBottom; ++row)
    FillBlanks(video, WindowLeft, WindowRight, row);
  HomeCursor();
  PlaceBiosCursor();
}

void ConsoleClearToEol() { FillBlanks(pc::VideoMemory(), CursorColumn, WindowRight, CursorRow); }

void ConsoleSetForeground(std::uint8_t c) {
  const std::uint8_t blink = c >= 16 ? kBlinkBit : 0;
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x70) | (c & 0x0F) | blink);
}

void ConsoleSetBackground(std::uint8_t c) {
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x8F) | ((c & 0x07) << 4));
}

std::uint8_t ConsoleTextAttr() { return TextAttr; }
void ConsoleSetTextAttr(std::uint8_t attr) { TextAttr = attr; }

void ConsoleWrite(std::string_view text) {
  if (text.empty()) return;
  std::uint8_t* video = pc::VideoMemory();
  for (const char ch : text) PutChar(video, ch);
  PlaceBiosCursor();
}

void ConsoleWriteChar(char c) {
  PutChar(pc::VideoMemory(), c);
  PlaceBiosCursor();
}

void ConsoleWriteLine(std::string_view text) {
  std::uint8_t* video = pc::VideoMemory();
  for (const char ch : text) PutChar(video, ch);
  PutChar(video, '\r');
  PutChar(video, '\n');
  PlaceBiosCursor();
}

namespace {

// Asks INT 16h function 01h whether a key waits.
[[gnu::noinline]] bool AskKeyboardService() {
  pc::Registers r;
  r.set_ah(0x01);
  pc::Intr(0x16, r);
  return (r.flags & pc::Registers::kZeroFlag) == 0;
}

}  // namespace

bool ConsoleKeyPressed() {
  if (ScanPending) return true;
  // Asked before every byte of a display file. While nothing has hooked
  // INT 16h the BIOS's buffer is looked at directly, as a fast CRT unit
  // does; a program's own handler is asked through the interrupt.
  pc::Machine& m = pc::M();
  if (m.KeyboardServiceIsBios()) [[likely]]
    return m.KeyWaiting();
  return AskKeyboardService();
}

char ConsoleReadKey() {
  if (ScanPending) {
    ScanPending = false;
    return PendingScan;
  }
  pc::Registers r;
  r.set_ah(0x00);
  pc::Intr(0x16, r);
  const char character = static_cast<char>(r.al());
  if (character != 0) return character;
  // Ctrl-Break leaves a word of zeros in the BIOS buffer.
  if (r.ah() == 0) return 3;
  ScanPending = true;
  PendingScan = static_cast<char>(r.ah());
  return 0;
}

std::string ConsoleReadLine() {
  const pc::KeyWait waiting;
  std::string line;
  line.reserve(kMaxLineLength);
  for (;;) {
    const char key = ConsoleReadKey();
    const auto byte = static_cast<std::uint8_t>(key);
    switch (byte) {
      case 0x00:  // an extended key: its scan code is no character
        ConsoleReadKey();
        break;
      case 0x0D: ConsoleWriteLine(); return line;
      case 0x08:  // backspace
      case 0x13:  // Ctrl-S
        if (!line.empty()) {
          line.pop_back();
          UnechoChar();
          PlaceBiosCursor();
        }
        break;
      case 0x1B:  // ESC
      case 0x01:  // Ctrl-A
        while (!line.empty()) {
          line.pop_back();
          UnechoChar();
        }
        PlaceBiosCursor();
        break;
      default:
        if (byte >= 0x20 && byte != 0x7F && line.size() < kMaxLineLength) {
          line.push_back(key);
          ConsoleWriteChar(key);
        }
        break;
    }
  }
}

void ConsoleDelay(std::uint32_t ms) { pc::M().Delay(ms); }

std::uint16_t ConsoleVideoMode() {
  pc::Registers r;
  r.set_ah(0x0F);
  pc::Intr(0x10, r);
  return r.al();
}

void ConsoleSetVideoMode(std::uint16_t mode) {
  pc::Registers r;
  r.set_ah(0x00);
  r.set_al(static_cast<std::uint8_t>(mode));
  pc::Intr(0x10, r);
  WindowLeft = 0;
  WindowTop = 0;
  WindowRight = kScreenColumns - 1;
  WindowBottom = kScreenRows - 1;
  // The mode switch homes the BIOS cursor; the console follows it.
  HomeCursor();
  PlaceBiosCursor();
}
