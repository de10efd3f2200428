// The sysop's terminal: the PC's 80x25 text screen drawn with ncurses on a
// terminal device (the controlling terminal, /dev/tty), code page 437 glyphs
// as Unicode, the PC's 16 foreground and 8 background colours and blink,
// the cursor as the BIOS shape says. Only cells that changed since the last
// draw are sent. A terminal smaller than 80x25 shows what fits of it with
// the bottom row (the status line) kept, and says so for a few seconds on
// its top row (see ViewOf and SmallTerminalNotice).
//
// Its keys are read raw and undecoded: the World turns them into PC keys
// with the KeyDecoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/world.h"

namespace host {

struct CursesLibrary;

// Which part of the 80x25 screen a terminal of the given size shows: the
// bottom rows (the status line is row 25 and must always be seen) and the
// left columns. first_row is 0-based.
struct ScreenView {
  int first_row = 0;
  int rows = 25;
  int columns = 80;
  bool Whole() const { return first_row == 0 && rows == 25 && columns == 80; }
};
ScreenView ViewOf(int terminal_columns, int terminal_rows);
// The one-line notice for a terminal smaller than the screen, naming what
// is not shown; empty when the whole screen fits.
std::string SmallTerminalNotice(int terminal_columns, int terminal_rows);

class SysopTerminal {
 public:
  // Takes the terminal at device into raw mode. nullptr, with the reason in
  // error, when it is not a terminal, ncurses cannot be loaded or cannot
  // drive it.
  static std::unique_ptr<SysopTerminal> Open(const std::string& device, std::string& error);
  ~SysopTerminal();
  SysopTerminal(const SysopTerminal&) = delete;
  SysopTerminal& operator=(const SysopTerminal&) = delete;

  // The descriptor the terminal's keys arrive on (non-blocking).
  int InputFd() const { return input_fd_; }
  // Takes what the terminal sent, up to max bytes; never blocks. Sets gone
  // when the terminal has gone away (hang-up, closed).
  std::size_t ReadInput(std::uint8_t* buffer, std::size_t max, bool& gone);

  // Draws the 80x25 cells (character, attribute) and the cursor.
  void Draw(const std::uint8_t* cells, const pc::CursorState& cursor);
  // Draws the last screen again when the terminal has changed size since,
  // or when the notice about a small terminal has had its time; cheap
  // enough to call at every wait.
  void RedrawIfDue(std::int64_t now_us);
  void Beep();
  // Shows a line of text for a few seconds: below the screen when the
  // terminal has room, else over its top row. The notice about a small
  // terminal goes first.
  void ShowNotice(const std::string& text);
  // The 80x25 cells as this terminal shows them: the last screen drawn,
  // with the notice over its top row while the notice covers it.
  void ShownCells(std::uint8_t* out) const;
  // Puts the terminal back as it was found. Idempotent; also run at exit.
  void Restore();

 private:
  SysopTerminal() = default;
  bool Start(const std::string& device, std::string& error);
  void SetUpColours();
  // True when the size changed (everything is drawn anew then).
  bool CheckSize();
  void DrawCell(int column, int row, std::uint8_t character, std::uint8_t attr);
  // Puts the notice up when the terminal is smaller than the screen.
  void StartNotice();
  void DrawNotice();

  const CursesLibrary* curses_ = nullptr;
  int output_fd_ = -1;
  int input_fd_ = -1;
  void* screen_ = nullptr;    // SCREEN*
  void* out_file_ = nullptr;  // FILE*
  void* in_file_ = nullptr;   // FILE*
  bool active_ = false;
  int colour_mode_ = 0;  // 16, 8 or 0 (no colour)
  int rows_ = 0;
  int columns_ = 0;
  bool drawn_once_ = false;
  std::uint8_t shown_[80 * 25 * 2] = {};
  int cursor_visibility_ = -1;
  pc::CursorState shown_cursor_;
  std::int64_t size_checked_us_ = 0;
  bool notice_decided_ = false;
  std::int64_t notice_until_us_ = 0;  // 0: no notice shown
  std::string notice_text_;
};

// Puts the sysop's terminal back from inside a signal handler: only
// async-signal-safe calls (write, tcsetattr).
void EmergencyRestoreTerminal();

}  // namespace host
