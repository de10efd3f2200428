// What the sysop's console costs a node, measured on the real programs.
//
// A caller on a socket plays a large display file (about 1 MB of coloured
// ANSI as the title screen), reads the tagline, sits at the prompt for 3
// seconds, then the sysop opens a chat and the caller types 40 characters,
// one at a time. This runs four ways:
//
//   tty        --screen=tty on a pseudo-terminal, no console socket: the
//              sysop at the door's own screen, the path the others are
//              measured against;
//   today      --screen=none --monitor=none: the door as it ran before it
//              had a console;
//   unwatched  --screen=none with its console socket and nobody attached;
//   watched    --screen=none with one quilbo-spy attached on a
//              pseudo-terminal of its own.
//
// For each it reports the door's CPU time (from /proc/PID/schedstat) while
// the display file plays and over the 3 s at the prompt, and the delay from
// a caller's key to its echo on the sysop's terminal (the door's own in
// tty, quilbo-spy's in watched), each as a ratio to tty: the median of
// eight rounds, each begun by another way, since the machine it runs on is
// often shared.
//
//   bench_spy_bench [QUILBO [QUILBO_SPY]]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/control_file.h"
#include "testing/door_harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Way { kTty, kToday, kUnwatched, kWatched };
constexpr const char* kWayNames[] = {"tty", "today", "unwatched", "watched"};

// What the caller sees when the display file has played whole.
constexpr const char* kEndMarker = "END-OF-THE-BENCH-SCREEN";
// The caller's key in the chat: code page 437 E1h, drawn as U+00DF, whose
// UTF-8 bytes no control sequence of a terminal contains.
constexpr char kChatKey = '\xE1';
constexpr const char* kChatGlyph = "\xC3\x9F";
constexpr int kChatKeys = 40;

std::string ControlBytes() {
  return testing_support::ControlFileBytes(testing_support::TestControlRecord());
}

// About a megabyte of what display files hold: colours, cursor moves,
// blocks and text, lines ended by CR LF, then the end marker.
std::string BigDisplayFile() {
  std::string out = "\x1B[2J";
  const std::string esc = "\x1B[";
  for (int line = 0; out.size() < 1'000'000; ++line) {
    out += esc + std::to_string(31 + line % 7) + ";" + std::to_string(40 + line % 8) + "m";
    out += "\xDB\xDB\xB1\xB0 Line " + std::to_string(line) + " of the bench screen ";
    out += esc + "1;37m";
    out.append(30, static_cast<char>('A' + line % 26));
    out += esc + "0m\r\n";
  }
  out += std::string("\x1B[0m") + kEndMarker + "\r\n";
  return out;
}

fs::path DoorDirectory() {
  std::string templ = (fs::temp_directory_path() / "quilbo-spy-bench-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return {};
  fs::path dir = templ;
  fs::copy(fs::path(QUILBO_SOURCE_DIR) / "demo", dir / "door", fs::copy_options::recursive);
  std::ofstream(dir / "door" / "Door.Ctl", std::ios::binary | std::ios::trunc) << ControlBytes();
  std::ofstream(dir / "door" / "DOOR.SYS", std::ios::binary)
      << testing_support::DoorSysFile("Bench Caller", "GR", "10", "60");
  std::ofstream(dir / "door" / "Prompts" / "Quilbo.ans", std::ios::binary | std::ios::trunc)
      << BigDisplayFile();
  fs::create_directory(dir / "run");
  return dir;
}

// Nanoseconds the process has run on a CPU.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

// A terminal's or a socket's output, kept as it arrives.
struct Reader {
  int fd = -1;
  std::string seen;
  bool closed = false;
  void Take() {
    std::array<char, 65536> buffer{};
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        seen.append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed = true;
      return;
    }
  }
};

// Reads every reader until want holds for the one named or the deadline.
bool PumpUntil(const std::vector<Reader*>& readers, Reader& watched, const std::string& want,
               std::size_t from, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (watched.seen.find(want, from) != std::string::npos) return true;
    if (Clock::now() > deadline || watched.closed) return false;
    std::vector<pollfd> fds;
    fds.reserve(readers.size());
    for (Reader* r : readers) fds.push_back({r->closed ? -1 : r->fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 5);
    for (Reader* r : readers) {
      if (!r->closed) r->Take();
    }
  }
}

// The text of what a terminal was sent, without its control sequences, in
// lower case.
std::string PlainLower(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1B') {
      text += static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i])));
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
    } else {
      ++i;
    }
  }
  return text;
}

void PumpFor(const std::vector<Reader*>& readers, double seconds) {
  Reader none;
  none.fd = -1;
  PumpUntil(readers, none, "\x01never", 0, seconds);
}

struct Result {
  bool ok = false;
  const char* failed = "";
  double display_cpu_s = 0;
  double display_wall_s = 0;
  double prompt_cpu_s = 0;
  double delay_median_ms = 0;
  double delay_p90_ms = 0;
  double spy_cpu_s = 0;
};

pid_t StartDoor(Way way, const fs::path& dir, const std::string& quilbo, int door_side,
                int& terminal) {
  std::vector<std::string> args = {quilbo, "--line=stdio"};
  args.push_back(way == Way::kTty ? "--screen=tty" : "--screen=none");
  if (way == Way::kTty || way == Way::kToday) args.push_back("--monitor=none");
  terminal = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = way == Way::kTty ? ::forkpty(&terminal, nullptr, nullptr, &size) : ::fork();
  if (pid != 0) return pid;
  if (way != Way::kTty) ::setsid();
  ::dup2(door_side, 0);
  ::dup2(door_side, 1);
  if (::chdir((dir / "door").c_str()) != 0) ::_exit(127);
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  ::setenv("TERM", "xterm", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(quilbo.c_str(), argv.data());
  ::_exit(127);
}

pid_t StartSpy(const fs::path& dir, const std::string& spy, int& terminal) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid != 0) return pid;
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  ::setenv("TERM", "xterm", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::execl(spy.c_str(), spy.c_str(), "1", static_cast<char*>(nullptr));
  ::_exit(127);
}

Result Measure(Way way, const std::string& quilbo, const std::string& spy) {
  Result result;
  const fs::path dir = DoorDirectory();
  int pair[2];
  if (dir.empty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return result;
  // Small buffers: the door keeps pace with what the caller has read.
  const int small = 4096;
  for (int fd : pair) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  int door_terminal = -1;
  const pid_t door = StartDoor(way, dir, quilbo, pair[1], door_terminal);
  ::close(pair[1]);
  Reader caller;
  caller.fd = pair[0];
  Reader sysop;  // the terminal the sysop watches
  pid_t spy_pid = -1;
  std::vector<Reader*> readers;
  if (way == Way::kTty) sysop.fd = door_terminal;
  if (way == Way::kWatched) {
    const fs::path socket = dir / "run" / "quilbo" / "node1.sock";
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(socket) && Clock::now() < give_up) ::usleep(1000);
    spy_pid = StartSpy(dir, spy, sysop.fd);
  }
  for (Reader* r : {&caller, &sysop}) {
    if (r->fd >= 0) {
      ::fcntl(r->fd, F_SETFL, O_NONBLOCK);
      readers.push_back(r);
    }
  }
  auto fail = [&](const char* what) {
    result.failed = what;
    return result;
  };
  auto finish = [&] {
    ::close(pair[0]);
    for (pid_t p : {door, spy_pid}) {
      if (p <= 0) continue;
      const auto give_up = Clock::now() + std::chrono::seconds(10);
      while (::waitpid(p, nullptr, WNOHANG) == 0) {
        PumpFor(readers, 0.02);
        if (Clock::now() > give_up) {
          ::kill(p, SIGKILL);
          ::waitpid(p, nullptr, 0);
          break;
        }
      }
    }
    for (int fd : {door_terminal, sysop.fd}) {
      if (fd >= 0) ::close(fd);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  };

  // Until the caller reads, the door waits for the line: the start-up is
  // over before the display is timed, and a watcher has attached and shows
  // the door's screen.
  if (sysop.fd >= 0) {
    PumpUntil({&sysop}, sysop, "\x01never", 0, 1.0);
    if (sysop.seen.find("\x1B[") == std::string::npos) {
      finish();
      return fail("nothing on the sysop's terminal");
    }
  } else {
    ::usleep(1'000'000);
  }
  const double cpu_start = CpuSeconds(door);
  const auto wall_start = Clock::now();
  if (!PumpUntil(readers, caller, kEndMarker, 0, 120)) {
    finish();
    return fail("the display file did not reach the caller");
  }
  result.display_cpu_s = CpuSeconds(door) - cpu_start;
  result.display_wall_s = std::chrono::duration<double>(Clock::now() - wall_start).count();
  // The prompt: every animation of the demo asks for a key.
  const std::size_t after_display = caller.seen.size();
  const auto prompt_deadline = Clock::now() + std::chrono::seconds(30);
  while (PlainLower(caller.seen.substr(after_display)).find("key") == std::string::npos) {
    if (Clock::now() > prompt_deadline || caller.closed) {
      finish();
      return fail("no prompt");
    }
    PumpFor(readers, 0.05);
  }
  PumpFor(readers, 0.5);
  const double prompt_start = CpuSeconds(door);
  PumpFor(readers, 3.0);
  result.prompt_cpu_s = CpuSeconds(door) - prompt_start;

  if (sysop.fd < 0) {  // nobody at a sysop's screen: no chat to time
    finish();
    result.ok = true;
    return result;
  }
  // The sysop opens a chat (Alt-C as ESC c) and the caller types into it.
  std::size_t from = sysop.seen.size();
  (void)!::write(sysop.fd,
                 "\x1B"
                 "c",
                 2);
  if (!PumpUntil(readers, caller, "chat with you", 0, 10) ||
      !PumpUntil(readers, sysop, "chat", from, 10)) {
    finish();
    return fail("the chat did not open");
  }
  PumpFor(readers, 0.3);
  std::vector<double> delays_ms;
  for (int i = 0; i < kChatKeys; ++i) {
    from = sysop.seen.size();
    const auto sent = Clock::now();
    (void)!::write(caller.fd, &kChatKey, 1);
    if (!PumpUntil(readers, sysop, kChatGlyph, from, 5)) {
      finish();
      return fail("a chat key did not reach the sysop's terminal");
    }
    delays_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    PumpFor(readers, 0.01);
  }
  std::sort(delays_ms.begin(), delays_ms.end());
  result.delay_median_ms = delays_ms[delays_ms.size() / 2];
  result.delay_p90_ms = delays_ms[delays_ms.size() * 9 / 10];
  if (spy_pid > 0) result.spy_cpu_s = CpuSeconds(spy_pid);
  finish();
  result.ok = true;
  return result;
}

std::string Beside(const char* name) {
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string quilbo = argc > 1 ? argv[1] : Beside("quilbo");
  const std::string spy = argc > 2 ? argv[2] : Beside("quilbo-spy");
  if (::access(quilbo.c_str(), X_OK) != 0 || ::access(spy.c_str(), X_OK) != 0) {
    std::printf("spy bench: needs %s and %s (give them as arguments)\n", quilbo.c_str(),
                spy.c_str());
    return 0;
  }
  // The machine is shared: every way runs kRounds times, in turn, and the
  // median of each figure is reported.
  constexpr int kRounds = 8;
  std::vector<Result> runs[4];
  for (int round = 0; round < kRounds; ++round) {
    // Each round starts with another way, so that none always follows the
    // same one.
    for (int turn = 0; turn < 4; ++turn) {
      const auto way = static_cast<Way>((round + turn) % 4);
      const Result r = Measure(way, quilbo, spy);
      if (!r.ok) {
        std::printf("%-9s did not run through: %s\n", kWayNames[static_cast<int>(way)], r.failed);
        return 1;
      }
      runs[static_cast<int>(way)].push_back(r);
    }
  }
  auto median = [](std::vector<Result> rs, double Result::*field) {
    std::sort(rs.begin(), rs.end(),
              [field](const Result& x, const Result& y) { return x.*field < y.*field; });
    return rs[rs.size() / 2].*field;
  };
  Result results[4];
  for (int i = 0; i < 4; ++i) {
    Result& r = results[i];
    for (double Result::*field :
         {&Result::display_cpu_s, &Result::display_wall_s, &Result::prompt_cpu_s,
          &Result::delay_median_ms, &Result::delay_p90_ms, &Result::spy_cpu_s}) {
      r.*field = median(runs[i], field);
    }
  }
  std::printf("medians of %d rounds\n", kRounds);
  const Result& tty = results[0];
  std::printf(
      "door CPU (s) and ratio to --screen=tty; key to the sysop's "
      "terminal (ms)\n");
  std::printf("%-10s %18s %18s %22s\n", "", "display file", "3 s at the prompt",
              "key delay median/p90");
  for (int i = 0; i < 4; ++i) {
    const Result& r = results[i];
    char delay[64] = "-";
    if (i == 0 || i == 3) {
      std::snprintf(delay, sizeof delay, "%.2f/%.2f (x%.2f)", r.delay_median_ms, r.delay_p90_ms,
                    r.delay_median_ms / tty.delay_median_ms);
    }
    std::printf("%-10s %8.3f (x%5.2f) %8.4f (x%5.2f) %22s\n", kWayNames[i], r.display_cpu_s,
                r.display_cpu_s / tty.display_cpu_s, r.prompt_cpu_s,
                r.prompt_cpu_s / tty.prompt_cpu_s, delay);
  }
  std::printf(
      "display file wall time: tty %.2f s, watched %.2f s; "
      "quilbo-spy's own CPU %.3f s\n",
      tty.display_wall_s, results[3].display_wall_s, results[3].spy_cpu_s);
  return 0;
}
