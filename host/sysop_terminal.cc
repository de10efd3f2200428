#include "host/sysop_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "host/cp437.h"
#include "host/curses_library.h"
#include "host/signals.h"

namespace host {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
// How long the notice about a small terminal covers the top row.
constexpr std::int64_t kNoticeUs = 5'000'000;
// Yellow on red: the notice is not part of the door's screen.
constexpr std::uint8_t kNoticeAttribute = 0x4E;
// The most ncurses is ever told the terminal has: the drawing uses 80
// columns and 26 rows (the notice's row below the screen), and one more of
// each keeps its last column and row, where a terminal's margins behave
// specially, out of the drawing's way, as on any bigger terminal. A size
// beyond ncurses' own limit (32767) or its memory never reaches it.
constexpr int kCursesColumns = kColumns + 1;
constexpr int kCursesRows = kRows + 2;

// A window is dragged to a new size a few times a second at most: its size
// is asked no more often than this.
constexpr std::int64_t kSizeCheckEveryUs = 250'000;

std::int64_t MonotonicUs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1'000;
}

// What a signal handler needs to put the terminal back, kept where it can
// reach it without allocating.
struct EmergencyState {
  int fd = -1;
  struct termios saved {};
  char reset[128] = {};
  std::size_t reset_length = 0;
};
EmergencyState g_emergency;
SysopTerminal* g_live = nullptr;

// The PC's colour numbers in the order of the terminal's (ANSI) colours.
constexpr short kAnsiOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void AppendCapability(const CursesLibrary& curses, std::string& out, const char* name) {
  char* cap = curses.tigetstr(const_cast<char*>(name));
  // terminfo answers (char*)-1 for a name that is not a string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cap != nullptr && cap != reinterpret_cast<char*>(-1)) out += cap;
}

// Wide characters need a UTF-8 locale for ncurses to write them. The C
// locale's UTF-8 twin changes nothing else that the program relies on.
void UseUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) return;
  std::setlocale(LC_CTYPE, "");
}

void RestoreAtExit() {
  if (g_live != nullptr) g_live->Restore();
}

// The terminal's size (0 when it says none).
void SizeOf(int fd, int& rows, int& columns) {
  struct winsize size {};
  rows = columns = 0;
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  rows = size.ws_row;
  columns = size.ws_col;
}

// ncurses reads the size itself when it starts, and LINES and COLUMNS
// override what it reads: set to the size it may be told while it starts,
// then given back as they were.
class StartingSize {
 public:
  StartingSize(int rows, int columns) {
    if (rows <= 0 || columns <= 0) return;
    Set("LINES", std::min(rows, kCursesRows), lines_);
    Set("COLUMNS", std::min(columns, kCursesColumns), columns_);
  }
  ~StartingSize() {
    Put("LINES", lines_);
    Put("COLUMNS", columns_);
  }
  StartingSize(const StartingSize&) = delete;
  StartingSize& operator=(const StartingSize&) = delete;

 private:
  struct Saved {
    bool changed = false;
    bool was_set = false;
    std::string value;
  };
  static void Set(const char* name, int value, Saved& saved) {
    if (const char* old = std::getenv(name)) {
      saved.was_set = true;
      saved.value = old;
    }
    saved.changed = ::setenv(name, std::to_string(value).c_str(), 1) == 0;
  }
  static void Put(const char* name, const Saved& saved) {
    if (!saved.changed) return;
    if (saved.was_set) {
      ::setenv(name, saved.value.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  Saved lines_;
  Saved columns_;
};

// ncurses catches SIGWINCH when nobody else does and then takes the new
// size on its own at the next refresh, unclamped. The size is looked at
// here instead (CheckSize), so the signal only has to be caught.
void OnWindowChange(int) {}

void CatchWindowChange() {
  struct sigaction current {};
  if (::sigaction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
  sa.sa_handler = OnWindowChange;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, nullptr);
}

}  // namespace

ScreenView ViewOf(int terminal_columns, int terminal_rows) {
  ScreenView view;
  view.rows = std::clamp(terminal_rows, 1, kRows);
  view.columns = std::clamp(terminal_columns, 1, kColumns);
  // The status line is the bottom row: a short terminal loses rows at the
  // top instead.
  view.first_row = kRows - view.rows;
  return view;
}

std::string SmallTerminalNotice(int terminal_columns, int terminal_rows) {
  const ScreenView view = ViewOf(terminal_columns, terminal_rows);
  if (view.Whole()) return "";
  std::string hidden;
  if (view.first_row == 1) hidden = "row 1";
  if (view.first_row > 1) hidden = "rows 1-" + std::to_string(view.first_row);
  if (view.columns < kColumns) {
    if (!hidden.empty()) hidden += ", ";
    hidden += "columns " + std::to_string(view.columns + 1) + "-80";
  }
  return "Terminal " + std::to_string(terminal_columns) + "x" + std::to_string(terminal_rows) +
         " is smaller than the door's 80x25 screen: " + hidden + " not shown";
}

void EmergencyRestoreTerminal() {
  if (g_emergency.fd < 0) return;
  if (g_emergency.reset_length > 0) {
    [[maybe_unused]] const ssize_t n =
        ::write(g_emergency.fd, g_emergency.reset, g_emergency.reset_length);
  }
  ::tcsetattr(g_emergency.fd, TCSANOW, &g_emergency.saved);
}

std::unique_ptr<SysopTerminal> SysopTerminal::Open(const std::string& device, std::string& error) {
  std::unique_ptr<SysopTerminal> terminal(new SysopTerminal());
  if (!terminal->Start(device, error)) return nullptr;
  return terminal;
}

bool SysopTerminal::Start(const std::string& device, std::string& error) {
  output_fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (output_fd_ < 0 || !::isatty(output_fd_)) {
    error = device + ": " + (output_fd_ < 0 ? std::strerror(errno) : "not a terminal");
    Restore();
    return false;
  }
  input_fd_ = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (input_fd_ < 0) {
    error = device + ": " + std::strerror(errno);
    Restore();
    return false;
  }
  struct termios saved {};
  ::tcgetattr(output_fd_, &saved);

  UseUtf8Locale();
  FILE* out = ::fdopen(::dup(output_fd_), "w");
  FILE* in = ::fdopen(::dup(input_fd_), "r");
  out_file_ = out;
  in_file_ = in;
  if (out == nullptr || in == nullptr) {
    error = device + ": " + std::strerror(errno);
    Restore();
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set";
    Restore();
    return false;
  }
  curses_ = Curses(error);
  if (curses_ == nullptr) {
    Restore();
    return false;
  }
  const CursesLibrary& c = *curses_;
  int rows = 0;
  int columns = 0;
  SizeOf(output_fd_, rows, columns);
  CatchWindowChange();
  SCREEN* screen = nullptr;
  {
    const StartingSize starting(rows, columns);
    screen = c.newterm(term, out, in);
  }
  if (screen == nullptr) {
    error = std::string("cannot drive a terminal of type '") + term + "'";
    Restore();
    return false;
  }
  screen_ = screen;
  active_ = true;
  c.raw();
  c.noecho();
  c.nonl();
  // A key pressed while a screen is drawn must not cut the drawing short.
  c.typeahead(-1);
  c.leaveok(*c.standard_screen, FALSE);
  c.scrollok(*c.standard_screen, FALSE);
  SetUpColours();

  g_emergency.saved = saved;
  std::string reset;
  AppendCapability(c, reset, "sgr0");
  AppendCapability(c, reset, "cnorm");
  AppendCapability(c, reset, "rmcup");
  g_emergency.reset_length = std::min(reset.size(), sizeof g_emergency.reset);
  std::memcpy(g_emergency.reset, reset.data(), g_emergency.reset_length);
  g_emergency.fd = output_fd_;
  SetEmergencyRestore(&EmergencyRestoreTerminal);
  // A program that ends through exit() without taking the screen down
  // still gets its terminal back.
  static bool restore_at_exit_registered = false;
  if (!restore_at_exit_registered) {
    std::atexit(RestoreAtExit);
    restore_at_exit_registered = true;
  }
  g_live = this;
  // The size as the terminal says it, for what the drawing shows of the
  // screen; ncurses has at most what it may be told.
  rows_ = rows > 0 ? rows : *c.lines;
  columns_ = columns > 0 ? columns : *c.columns;
  return true;
}

void SysopTerminal::SetUpColours() {
  const CursesLibrary& c = *curses_;
  colour_mode_ = 0;
  if (!c.has_colors() || c.start_color() == ERR) return;
  if (*c.colors >= 16 && *c.color_pairs >= 128) {
    colour_mode_ = 16;
  } else if (*c.colors >= 8 && *c.color_pairs >= 64) {
    colour_mode_ = 8;
  } else {
    return;
  }
  // Pair 0 cannot be set with init_pair; it is black on black here, the
  // colours of a PC cell with attribute 00h.
  c.assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < colour_mode_; ++fg) {
      const int pair = bg * colour_mode_ + fg;
      if (pair == 0) continue;
      const short fg_colour = static_cast<short>(kAnsiOfPc[fg & 7] + (fg >= 8 ? 8 : 0));
      c.init_pair(static_cast<short>(pair), fg_colour, kAnsiOfPc[bg]);
    }
  }
}

SysopTerminal::~SysopTerminal() { Restore(); }

void SysopTerminal::Restore() {
  if (active_) {
    active_ = false;
    curses_->curs_set(1);
    curses_->endwin();
    curses_->delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    g_emergency.fd = -1;
    SetEmergencyRestore(nullptr);
  }
  if (out_file_ != nullptr) std::fclose(static_cast<FILE*>(out_file_));
  if (in_file_ != nullptr) std::fclose(static_cast<FILE*>(in_file_));
  out_file_ = in_file_ = nullptr;
  if (input_fd_ >= 0) ::close(input_fd_);
  if (output_fd_ >= 0) ::close(output_fd_);
  input_fd_ = output_fd_ = -1;
  if (g_live == this) g_live = nullptr;
}

std::size_t SysopTerminal::ReadInput(std::uint8_t* buffer, std::size_t max, bool& gone) {
  if (input_fd_ < 0) {
    gone = true;
    return 0;
  }
  const ssize_t n = ::read(input_fd_, buffer, max);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) gone = true;
  return 0;
}

bool SysopTerminal::CheckSize() {
  int rows = 0;
  int columns = 0;
  SizeOf(output_fd_, rows, columns);
  if (rows == 0 || (rows == rows_ && columns == columns_)) return false;
  rows_ = rows;
  columns_ = columns;
  curses_->resize_term(std::min(rows_, kCursesRows), std::min(columns_, kCursesColumns));
  curses_->clearok(*curses_->standard_screen, TRUE);
  drawn_once_ = false;
  return true;
}

void SysopTerminal::RedrawIfDue(std::int64_t now_us) {
  if (!active_ || !drawn_once_) return;
  bool redraw = false;
  if (now_us - size_checked_us_ >= kSizeCheckEveryUs) {
    size_checked_us_ = now_us;
    redraw = CheckSize();
  }
  if (notice_until_us_ != 0 && now_us >= notice_until_us_) {
    // The notice has had its time: the door's row under it comes back.
    notice_until_us_ = 0;
    curses_->werase(*curses_->standard_screen);
    drawn_once_ = false;
    redraw = true;
  }
  if (!redraw) return;
  std::uint8_t cells[sizeof shown_];
  std::memcpy(cells, shown_, sizeof cells);
  cursor_visibility_ = -1;
  Draw(cells, shown_cursor_);
}

void SysopTerminal::DrawCell(int column, int row, std::uint8_t character, std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  attr_t attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (colour_mode_ == 16) {
    pair = static_cast<short>(bg * 16 + fg);
  } else if (colour_mode_ == 8) {
    pair = static_cast<short>(bg * 8 + (fg & 7));
    if (fg >= 8) attrs |= A_BOLD;
  } else {
    if (fg >= 8) attrs |= A_BOLD;
    if (bg != 0) attrs |= A_REVERSE;
  }
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(character)), L'\0'};
  cchar_t cell;
  curses_->setcchar(&cell, glyph, attrs, pair, nullptr);
  // The bottom-right cell of the terminal reports an error (the cursor
  // cannot move past it) but is drawn.
  WINDOW* window = *curses_->standard_screen;
  if (curses_->wmove(window, row, column) != ERR) curses_->wadd_wch(window, &cell);
}

void SysopTerminal::Draw(const std::uint8_t* cells, const pc::CursorState& cursor) {
  if (!active_) return;
  // The size is asked as often as a wait asks it (RedrawIfDue), not for
  // every drawing: a window is dragged to a new size a few times a second
  // at most.
  const std::int64_t now_us = MonotonicUs();
  bool resized = false;
  if (!drawn_once_ || now_us - size_checked_us_ >= kSizeCheckEveryUs) {
    size_checked_us_ = now_us;
    resized = CheckSize();
  }
  if (resized || !notice_decided_) StartNotice();
  const ScreenView view = ViewOf(columns_, rows_);
  // A notice covers the top row unless the terminal has a row to spare.
  const bool notice = notice_until_us_ != 0 && rows_ <= kRows;
  constexpr std::size_t kRowBytes = kColumns * 2;
  for (int row = 0; row < view.rows; ++row) {
    if (notice && row == 0) continue;
    const int door_row = row + view.first_row;
    // Only the rows that changed are looked at cell by cell.
    const std::size_t row_at = static_cast<std::size_t>(door_row) * kRowBytes;
    if (drawn_once_ && std::memcmp(shown_ + row_at, cells + row_at, kRowBytes) == 0) continue;
    for (int column = 0; column < view.columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(door_row * kColumns + column) * 2;
      if (drawn_once_ && shown_[at] == cells[at] && shown_[at + 1] == cells[at + 1]) continue;
      DrawCell(column, row, cells[at], cells[at + 1]);
    }
  }
  if (notice_until_us_ != 0 && !drawn_once_) DrawNotice();
  std::memcpy(shown_, cells, sizeof shown_);
  shown_cursor_ = cursor;
  drawn_once_ = true;

  const int cursor_row = cursor.row - view.first_row;
  const bool visible = (cursor.start_line & 0x20) == 0 && cursor_row >= (notice ? 1 : 0) &&
                       cursor_row < view.rows && cursor.column >= 0 && cursor.column < view.columns;
  if (visible) curses_->wmove(*curses_->standard_screen, cursor_row, cursor.column);
  const int visibility = visible ? 1 : 0;
  if (visibility != cursor_visibility_) {
    curses_->curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  curses_->wrefresh(*curses_->standard_screen);
}

void SysopTerminal::ShowNotice(const std::string& text) {
  notice_text_ = text;
  notice_decided_ = false;
  drawn_once_ = false;
}

void SysopTerminal::ShownCells(std::uint8_t* out) const {
  std::memcpy(out, shown_, sizeof shown_);
  if (notice_until_us_ == 0 || rows_ > kRows) return;
  const ScreenView view = ViewOf(columns_, rows_);
  const std::string text = view.Whole() ? notice_text_ : SmallTerminalNotice(columns_, rows_);
  std::uint8_t* row = out + static_cast<std::size_t>(view.first_row) * kColumns * 2;
  for (std::size_t column = 0; column < kColumns; ++column) {
    row[column * 2] = static_cast<std::uint8_t>(column < text.size() ? text[column] : ' ');
    row[column * 2 + 1] = kNoticeAttribute;
  }
}

void SysopTerminal::StartNotice() {
  const ScreenView view = ViewOf(columns_, rows_);
  notice_decided_ = true;
  if (view.Whole() && !notice_text_.empty()) {
    notice_until_us_ = MonotonicUs() + kNoticeUs;
    return;
  }
  // On a terminal of one row that row is the status line's.
  const bool shown = !view.Whole() && view.rows >= 2;
  notice_until_us_ = shown ? std::max<std::int64_t>(MonotonicUs() + kNoticeUs, 1) : 0;
}

void SysopTerminal::DrawNotice() {
  const ScreenView view = ViewOf(columns_, rows_);
  const std::string text = view.Whole() ? notice_text_ : SmallTerminalNotice(columns_, rows_);
  const int row = rows_ > kRows ? kRows : 0;
  for (int column = 0; column < std::min(columns_, kColumns); ++column) {
    const std::size_t at = static_cast<std::size_t>(column);
    const auto ch = static_cast<std::uint8_t>(at < text.size() ? text[at] : ' ');
    DrawCell(column, row, ch, kNoticeAttribute);
  }
}

void SysopTerminal::Beep() {
  if (active_) curses_->beep();
}

}  // namespace host
