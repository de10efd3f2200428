// The sysop's terminal under a real pseudo-terminal: the real World draws
// the PC screen with ncurses on the pty it has as controlling terminal, an
// independent emulator (pyte) reads the output back, and keys written to
// the pty come out as PC keys. Each step waits for the child to say it is
// done, never for a fixed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/options.h"
#include "host/real_world.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "testing/screen_cells.h"
#include "testing/terminal_screen.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 10'000;

// ---------------------------------------------------------------------------
// What pyte shows.

using Cell = testing_support::TerminalCell;
using Screen = testing_support::TerminalScreen;

Screen ReadBack(const std::string& output, int columns, int rows) {
  return testing_support::ReadTerminalScreen(output, columns, rows);
}

std::string Utf8Of(std::string_view cp437) {
  std::string out;
  for (char ch : cp437) out += host::Cp437ToUtf8(static_cast<std::uint8_t>(ch));
  return out;
}

// ---------------------------------------------------------------------------
// A child on a pty, with a report pipe to the test and a control pipe back.

struct ChildIo {
  int report = -1;
  int control = -1;
  void Report(const std::string& line) const {
    const std::string l = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(report, l.data(), l.size());
  }
  void AwaitGo() const {
    char ch = 0;
    [[maybe_unused]] const ssize_t n = ::read(control, &ch, 1);
  }
};

class PtyChild {
 public:
  PtyChild(int columns, int rows, const std::string& terminfo_dir, const std::string& term,
           const std::function<void(const ChildIo&)>& body) {
    int report[2], control[2];
    if (::pipe(report) != 0 || ::pipe(control) != 0) return;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(control[1]);
      ::setenv("TERMINFO", terminfo_dir.c_str(), 1);
      ::setenv("TERM", term.c_str(), 1);
      int code = 0;
      try {
        body(ChildIo{report[1], control[0]});
      } catch (...) {
        code = 3;
      }
      ::_exit(code);
    }
    ::close(report[1]);
    ::close(control[0]);
    report_ = report[0];
    control_ = control[1];
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PtyChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, report_, control_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  const std::string& output() const { return output_; }

  // Collects the terminal's output until the child reports a line; then
  // takes what the terminal still holds, which the child wrote before
  // reporting.
  std::string WaitReport() {
    std::string line;
    const std::int64_t give_up = NowMs() + kTimeoutMs;
    while (NowMs() < give_up) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {report_, POLLIN, 0}};
      ::poll(fds, 2, 200);
      DrainTerminal();
      if (fds[1].revents != 0) {
        char ch = 0;
        const ssize_t n = ::read(report_, &ch, 1);
        if (n <= 0) return "(child ended)";
        if (ch == '\n') {
          DrainTerminal();
          return line;
        }
        line += ch;
      }
    }
    return "(timed out)";
  }
  // Collects output for up to timeout_ms.
  void Pump(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    ::poll(&fd, 1, timeout_ms);
    DrainTerminal();
  }
  void Go() {
    const char ch = 'g';
    [[maybe_unused]] const ssize_t n = ::write(control_, &ch, 1);
  }
  void Type(std::string_view bytes) {
    [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  }
  // Waits for the child to end; its status.
  int Wait() {
    int status = 0;
    const std::int64_t give_up = NowMs() + kTimeoutMs;
    while (NowMs() < give_up) {
      DrainTerminal();
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        DrainTerminal();
        return status;
      }
      pollfd fd{master_, POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
    return -1;
  }
  // Sends sig again and again until the child ends; its status.
  int KillUntilEnded(int sig) {
    int status = 0;
    const std::int64_t give_up = NowMs() + kTimeoutMs;
    while (NowMs() < give_up) {
      ::kill(pid_, sig);
      for (int i = 0; i < 10; ++i) {
        DrainTerminal();
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          DrainTerminal();
          return status;
        }
        pollfd fd{master_, POLLIN, 0};
        ::poll(&fd, 1, 5);
      }
    }
    return -1;
  }
  // The terminal's modes as the child's side sees them.
  termios Modes() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }

 private:
  static std::int64_t NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1'000'000;
  }
  void DrainTerminal() {
    char buffer[8192];
    for (ssize_t n = 0; (n = ::read(master_, buffer, sizeof buffer)) > 0;)
      output_.append(buffer, static_cast<std::size_t>(n));
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  int control_ = -1;
  std::string output_;
};

// ---------------------------------------------------------------------------

using Cells = testing_support::ScreenCells;
using testing_support::BlankCells;
using testing_support::PutText;

host::Options TtyScreen() {
  host::Options options;
  options.screen = "tty";
  return options;
}

struct Terminal {
  const char* name;  // the terminfo entry it is built on
  int colours;
};

class TerminalTest : public ::testing::TestWithParam<Terminal> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quilbo-terminfo-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The test terminal leaves out "repeat character", which pyte does not
    // know; everything else is the real entry's.
    const fs::path source = dir_ / "quilbo-test.src";
    std::ofstream(source) << "quilbo-test|" << GetParam().name
                          << " without rep,\n\trep@, use=" << GetParam().name << ",\n";
    const std::string command = "tic -x -o " + dir_.string() + " " + source.string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  PtyChild Start(int columns, int rows, const std::function<void(const ChildIo&)>& body) {
    return PtyChild(columns, rows, dir_.string(), "quilbo-test", body);
  }

  fs::path dir_;
};

TEST_P(TerminalTest, GlyphsColoursAndCursorThenOnlyTheChange) {
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    host::RealWorld world(TtyScreen(), nullptr);
    Cells cells = BlankCells();
    PutText(cells, 0, 0, "\xC9\xCD\xBB box", 0x1F);
    PutText(cells, 0, 1, "Hello", 0x0C);
    PutText(cells, 0, 2, "\x01\x7F\xB0\xDB", 0x8E);
    PutText(cells, 10, 3, "X", 0x70);
    PutText(cells, 70, 24, "end\x19", 0x4A);
    pc::CursorState cursor;
    cursor.column = 5;
    cursor.row = 3;
    world.ShowScreen(cells.data(), cursor);
    io.Report(world.HasScreen() ? "drawn" : "no screen");
    io.AwaitGo();
    PutText(cells, 1, 1, "a", 0x0C);
    cursor.start_line = 0x20;
    world.ShowScreen(cells.data(), cursor);
    // Drawn at once, or in the wait once its time has come.
    world.WaitUntil(world.NowUs() + 50'000, pc::kWakeNever);
    io.Report("changed");
    io.AwaitGo();
    world.Shutdown();
    io.Report("restored");
    io.AwaitGo();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitReport(), "drawn");
  EXPECT_EQ(child.Modes().c_lflag & (ICANON | ECHO), 0u) << "the terminal is not raw";

  Screen s = ReadBack(child.output(), 80, 25);
  ASSERT_EQ(s.text.size(), 25u);
  EXPECT_EQ(s.text[0], Utf8Of("\xC9\xCD\xBB box") + std::string(73, ' '));
  EXPECT_EQ(s.text[1].substr(0, 5), "Hello");
  EXPECT_EQ(s.text[2].substr(0, 12), "☺⌂░█");
  EXPECT_EQ(s.text[24], std::string(70, ' ') + "end↓" + std::string(6, ' '));
  struct Expect {
    int x, y;
    const char *fg, *bg;
    bool bold, blink;
  };
  const Expect expected[] = {
      {0, 0, "white", "blue", true, false},      // 1Fh: bright white on blue
      {0, 1, "red", "black", true, false},       // 0Ch: light red
      {0, 2, "brown", "black", true, true},      // 8Eh: yellow, blinking
      {10, 3, "black", "white", false, false},   // 70h: black on light grey
      {20, 10, "white", "black", false, false},  // 07h
      {72, 24, "green", "red", true, false},     // 4Ah: light green on red
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(testing::Message() << "cell " << e.x << "," << e.y);
    const Cell& c = s.At(e.x, e.y);
    EXPECT_EQ(c.fg, e.fg);
    EXPECT_EQ(c.bg, e.bg);
    EXPECT_EQ(c.bold, e.bold);
    EXPECT_EQ(c.blink, e.blink);
    EXPECT_FALSE(c.reverse);
  }
  EXPECT_EQ(s.cursor_x, 5);
  EXPECT_EQ(s.cursor_y, 3);
  EXPECT_FALSE(s.cursor_hidden);

  const std::size_t before = child.output().size();
  child.Go();
  ASSERT_EQ(child.WaitReport(), "changed");
  // One cell changed: a handful of bytes, not a screen.
  EXPECT_LT(child.output().size() - before, 60u);
  s = ReadBack(child.output(), 80, 25);
  EXPECT_EQ(s.text[1].substr(0, 5), "Hallo");
  EXPECT_TRUE(s.cursor_hidden);

  child.Go();
  ASSERT_EQ(child.WaitReport(), "restored");
  EXPECT_NE(child.Modes().c_lflag & ICANON, 0u) << "the terminal was not given back";
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
}

// A screen that changes faster than the terminal is drawn (the echo of a
// caller who types fast, a display file) is drawn with all its changes at
// once, at the wait, not once for each change before the program goes on.
TEST_P(TerminalTest, ChangesFasterThanTheDrawingAreDrawnTogether) {
  constexpr int kChanges = 60;
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    host::RealWorld world(TtyScreen(), nullptr);
    Cells cells = BlankCells();
    pc::CursorState cursor;
    cursor.row = 5;
    world.ShowScreen(cells.data(), cursor);
    io.Report("drawn");
    io.AwaitGo();
    for (int i = 0; i < kChanges; ++i) {
      PutText(cells, i, 5, "#", 0x0E);
      cursor.column = i + 1;
      world.ShowScreen(cells.data(), cursor);
    }
    const std::int64_t until = world.NowUs() + 100'000;
    while (world.NowUs() < until) world.WaitUntil(until, pc::kWakeNever);
    io.Report("typed");
    io.AwaitGo();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitReport(), "drawn");
  const std::size_t before = child.output().size();
  child.Go();
  ASSERT_EQ(child.WaitReport(), "typed");
  const Screen s = ReadBack(child.output(), 80, 25);
  ASSERT_EQ(s.text.size(), 25u);
  EXPECT_EQ(s.text[5], std::string(kChanges, '#') + std::string(80 - kChanges, ' '));
  EXPECT_EQ(s.cursor_x, kChanges);
  EXPECT_EQ(s.cursor_y, 5);
  // Drawn one by one, each change moves the cursor there and back.
  EXPECT_LT(child.output().size() - before, 300u) << "each change was drawn on its own";
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
}

// A terminal smaller than the screen keeps the bottom row, the status line,
// and drops rows at the top; its top row says so for a few seconds and then
// shows the door's row under it.
TEST_P(TerminalTest, SmallerTerminalKeepsTheStatusLineAndSaysSo) {
  struct Case {
    int columns, rows;
    const char* notice;
    bool cursor_shown;  // the cursor at column 61, row 21
  };
  const Case cases[] = {
      {80, 24, "Terminal 80x24 is smaller than the door's 80x25 screen: row 1 not shown", true},
      {40, 10,
       "Terminal 40x10 is smaller than the door's 80x25 screen: rows 1-15, columns 41-80 "
       "not shown",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    PtyChild child = Start(c.columns, c.rows, [](const ChildIo& io) {
      host::RealWorld world(TtyScreen(), nullptr);
      Cells cells = BlankCells();
      for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column)
          line += static_cast<char>('A' + (row + column) % 26);
        PutText(cells, 0, row, line, 0x07);
      }
      pc::CursorState cursor;
      cursor.column = 60;
      cursor.row = 20;
      world.ShowScreen(cells.data(), cursor);
      io.Report("drawn");
      pollfd go{io.control, POLLIN, 0};
      const std::int64_t give_up = world.NowUs() + 9'000'000;
      while (::poll(&go, 1, 0) == 0 && world.NowUs() < give_up) {
        world.WaitUntil(world.NowUs() + 50'000, pc::kWakeAll);
      }
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.WaitReport(), "drawn");
    const int first_row = 25 - c.rows;
    auto door_row = [&](int row) {
      std::string expect;
      for (int column = 0; column < c.columns; ++column)
        expect += static_cast<char>('A' + (row + column) % 26);
      return expect;
    };
    const std::string notice = std::string(c.notice).substr(0, static_cast<std::size_t>(c.columns));
    Screen s = ReadBack(child.output(), c.columns, c.rows);
    ASSERT_EQ(s.text.size(), static_cast<std::size_t>(c.rows));
    EXPECT_EQ(s.text[0].substr(0, notice.size()), notice);
    for (int row = 1; row < c.rows; ++row) {
      EXPECT_EQ(s.text[static_cast<std::size_t>(row)], door_row(row + first_row)) << row;
    }
    EXPECT_EQ(s.cursor_hidden, !c.cursor_shown);
    if (c.cursor_shown) {
      EXPECT_EQ(s.cursor_x, 60);
      EXPECT_EQ(s.cursor_y, 20 - first_row);
    }
    // The notice goes after its time; the row under it is the door's.
    bool gone = false;
    for (int attempt = 0; attempt < 80 && !gone; ++attempt) {
      child.Pump(100);
      s = ReadBack(child.output(), c.columns, c.rows);
      gone = !s.text.empty() && s.text[0] == door_row(first_row);
    }
    EXPECT_TRUE(gone) << "the notice stays: " << s.text[0];
    child.Go();
    EXPECT_EQ(child.Wait(), 0);
  }
}

TEST_P(TerminalTest, GrowingTheTerminalShowsTheRestOfTheScreen) {
  PtyChild child = Start(40, 10, [](const ChildIo& io) {
    host::RealWorld world(TtyScreen(), nullptr);
    Cells cells = BlankCells();
    PutText(cells, 0, 0, "top left", 0x0F);
    PutText(cells, 70, 24, "far end", 0x0E);
    world.ShowScreen(cells.data(), pc::CursorState{});
    io.Report("drawn");
    // Waits, as the door does, until the test has seen what it expects.
    pollfd go{io.control, POLLIN, 0};
    const std::int64_t give_up = world.NowUs() + 8'000'000;
    while (::poll(&go, 1, 0) == 0 && world.NowUs() < give_up) {
      world.WaitUntil(world.NowUs() + 50'000, pc::kWakeAll);
    }
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitReport(), "drawn");
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  ::ioctl(child.master(), TIOCSWINSZ, &size);
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    child.Pump(100);
    const Screen s = ReadBack(child.output(), 80, 25);
    shown = s.text.size() == 25 && s.text[24].substr(70, 7) == "far end" &&
            s.text[0].substr(0, 8) == "top left";
  }
  EXPECT_TRUE(shown) << "the screen was not drawn again at the new size";
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
}

TEST_P(TerminalTest, KeysArriveAsPcKeys) {
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    host::RealWorld world(TtyScreen(), nullptr);
    io.Report("ready");
    std::string keys;
    const std::int64_t give_up = world.NowUs() + 8'000'000;
    int count = 0;
    while (count < 8 && world.NowUs() < give_up) {
      world.WaitUntil(give_up, pc::kWakeKeyboard);
      pc::KeyEvent k;
      while (world.PollKey(k)) {
        char item[16];
        std::snprintf(item, sizeof item, "%02X:%02X ", k.character, k.scan);
        keys += item;
        ++count;
      }
    }
    io.Report(keys);
    io.AwaitGo();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitReport(), "ready");
  child.Type("a");
  child.Type("\x1B[A\x1BOP\x1Bx\r\x7F");
  child.Type("\x1B[");  // a sequence in two writes
  child.Type("5~");
  child.Type("\x1B");  // Esc alone: decided by the time-out
  EXPECT_EQ(child.WaitReport(), "61:1E 00:48 00:3B 00:2D 0D:1C 08:0E 00:49 1B:01 ");
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
}

// Read system calls this process has made so far.
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST_P(TerminalTest, AskingForKeysAgainAndAgainDoesNotReadTheTerminalEachTime) {
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    host::RealWorld world(TtyScreen(), nullptr);
    const long before = ReadCalls();
    const std::int64_t start = world.NowUs();
    pc::KeyEvent key;
    for (int i = 0; i < 200'000; ++i) world.PollKey(key);
    const long elapsed_ms = (world.NowUs() - start) / 1000;
    const long reads = ReadCalls() - before;
    io.Report(before >= 0 && reads <= elapsed_ms + 3
                  ? "few"
                  : "reads " + std::to_string(reads) + " in " + std::to_string(elapsed_ms) + " ms");
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.WaitReport(), "few");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_P(TerminalTest, AKeyReachesTheBiosBufferWithoutAWaitOnceTheTerminalWasLookedAtAgain) {
  // A program that checks for a key before each character it shows, and
  // never waits: however often it found none before, the first check after
  // the World looked at the terminal again finds the sysop's key.
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    host::RealWorld world(TtyScreen(), nullptr);
    pc::Machine machine(world);
    pc::CurrentMachine current(machine);
    bool early = false;
    for (int i = 0; i < 1000; ++i) early = early || machine.KeyWaiting();
    const std::uint64_t waits = machine.WaitCount();
    io.Report(early ? "key before it was typed" : "none");
    io.AwaitGo();
    // Longer than the World keeps what it read of the terminal, on any
    // clock.
    ::usleep(30'000);
    const bool seen = machine.KeyWaiting();
    io.Report(!seen                             ? "no key"
              : machine.WaitCount() != waits    ? "waited"
              : machine.ReadKeyWord() == 0x250B ? "ctrl-k"
                                                : "another key");
    io.AwaitGo();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitReport(), "none");
  child.Type("\x0B");
  child.Pump(50);
  child.Go();
  EXPECT_EQ(child.WaitReport(), "ctrl-k");
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
}

struct Terminated {};

TEST_P(TerminalTest, TerminateSignalEndsTheWaitAndTheTerminalIsRestored) {
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    host::InstallSignalHandlers();
    host::RealWorld world(TtyScreen(), nullptr);
    world.SetTerminateHandler([] { throw Terminated{}; });
    io.Report("ready");
    try {
      for (;;) world.WaitUntil(world.NowUs() + 60'000'000, pc::kWakeAll);
    } catch (const Terminated&) {
      world.Shutdown();
      io.Report("terminated");
    }
    io.AwaitGo();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitReport(), "ready");
  ::kill(child.pid(), SIGTERM);
  ASSERT_EQ(child.WaitReport(), "terminated");
  EXPECT_NE(child.Modes().c_lflag & ICANON, 0u);
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
}

TEST_P(TerminalTest, SecondSignalWhileBusyEndsAtOnceWithTheTerminalRestored) {
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    host::InstallSignalHandlers();
    host::RealWorld world(TtyScreen(), nullptr);
    io.Report("ready");
    // Busy, never waiting in the World: the first signal only sets the flag.
    for (;;) ::pause();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitReport(), "ready");
  ASSERT_EQ(child.Modes().c_lflag & ICANON, 0u);
  // Signals of one kind that arrive together count once: repeat until the
  // child is gone.
  const int status = child.KillUntilEnded(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_NE(child.Modes().c_lflag & ICANON, 0u);
}

TEST_P(TerminalTest, ExitWithoutShutdownStillRestoresTheTerminal) {
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    new host::RealWorld(TtyScreen(), nullptr);  // never destroyed
    io.Report("ready");
    io.AwaitGo();
    std::exit(0);
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitReport(), "ready");
  ASSERT_EQ(child.Modes().c_lflag & ICANON, 0u);
  child.Go();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NE(child.Modes().c_lflag & ICANON, 0u);
}

TEST_P(TerminalTest, SysopScreenIsNeverTheCallersTerminal) {
  // On the pty, which is both the controlling terminal and standard input
  // and output. With no line given, standard input being a terminal means
  // no line, so the terminal is the sysop's.
  PtyChild child = Start(80, 25, [](const ChildIo& io) {
    std::string r;
    for (const char* line : {"", "stdio", "fd:0", "fd:1", "tty:/dev/tty", "tcp:bbs:23", "none"}) {
      r += std::string(line) + "=" + host::DefaultScreen(line) + " ";
    }
    r += "self=" + host::DefaultScreen(std::string("tty:") + ::ttyname(0)) + " ";
    // Standard input and output elsewhere: the terminal is free for the sysop.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
      // Only standard input elsewhere, no line given: the line is standard
      // input and output, and output still goes to the terminal.
      ::dup2(pair[0], 0);
      r += "input-elsewhere=" + host::DefaultScreen("");
      ::dup2(pair[0], 1);
      r += " redirected=" + host::DefaultScreen("stdio");
      r += " redirected-default=" + host::DefaultScreen("");
    }
    // A process in a group of its own is in the background of the terminal.
    int result[2];
    if (::pipe(result) == 0) {
      if (::fork() == 0) {
        ::setpgid(0, 0);
        const std::string screen = host::DefaultScreen("tcp:bbs:23");
        [[maybe_unused]] const ssize_t n = ::write(result[1], screen.data(), screen.size());
        ::_exit(0);
      }
      ::close(result[1]);
      char buffer[16] = {};
      [[maybe_unused]] const ssize_t n = ::read(result[0], buffer, sizeof buffer - 1);
      ::wait(nullptr);
      r += std::string(" background=") + buffer;
    }
    io.Report(r);
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.WaitReport(),
            "=tty stdio=none fd:0=none fd:1=none tty:/dev/tty=none tcp:bbs:23=tty none=tty "
            "self=none input-elsewhere=none redirected=tty redirected-default=tty background=none");
  EXPECT_EQ(child.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalTest,
                         ::testing::Values(Terminal{"xterm-256color", 256}, Terminal{"xterm", 8}),
                         [](const ::testing::TestParamInfo<Terminal>& p) {
                           return std::string(p.param.colours == 8 ? "EightColours"
                                                                   : "ManyColours");
                         });

}  // namespace
