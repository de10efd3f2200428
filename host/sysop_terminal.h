// The sysop's terminal: the PC's 80x25 text screen drawn with ncurses on a
// terminal device (the controlling terminal, /dev/tty), code page 437 glyphs
// as Unicode, the PC's 16 foreground and 8 background colours and blink,
// the cursor as the BIOS shape says. Only cells that changed since the last
// draw are sent. A terminal smaller than 80x25 shows what fits.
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

class SysopTerminal {
 public:
  // Takes the terminal at device into raw mode. nullptr, with the reason in
  // error, when it is not a terminal or ncurses cannot drive it.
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
  // Draws the last screen again when the terminal has changed size since;
  // cheap enough to call at every wait.
  void RedrawIfResized(std::int64_t now_us);
  void Beep();
  // Puts the terminal back as it was found. Idempotent; also run at exit.
  void Restore();

 private:
  SysopTerminal() = default;
  bool Start(const std::string& device, std::string& error);
  void SetUpColours();
  // True when the size changed (everything is drawn anew then).
  bool CheckSize();
  void DrawCell(int column, int row, std::uint8_t character, std::uint8_t attr);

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
};

// Puts the sysop's terminal back from inside a signal handler: only
// async-signal-safe calls (write, tcsetattr).
void EmergencyRestoreTerminal();

}  // namespace host
