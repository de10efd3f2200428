// What an idle node costs the host: a remote caller (TCP on loopback) who
// types nothing while the door waits for a key with the status line on and
// the sysop's screen live (a pseudo-terminal plays the sysop's terminal and
// takes the status clock every second), in the three waits a caller spends
// most of a session in:
//   - a key wait (GetKey),
//   - a paused display (the <More> prompt),
//   - a chat nobody types in (the sysop's chat band, open).
// For each: the share of one core the door's thread took and how often a
// second it woke, beside a C program blocked in poll for the same time
// (idle_poll, built next to this benchmark), all run at once.
// A plain program: bench_idle_bench [seconds] (default 10).
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/session.h"
#include "comm/front.h"
#include "door/chat.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "door/text_helpers.h"
#include "door/units.h"
#include "host/lines.h"
#include "host/real_world.h"
#include "localscreen/console.h"
#include "pc/machine.h"
#include "testing/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Cost {
  double cpu_us = -1;
  double wakes = -1;
  double wall_s = -1;
};

double Us(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

enum class Wait { kKey, kMore, kChat };

// The door's side, in a child on the sysop's terminal: a remote session on
// a TCP line with the status line on, waiting seconds for the caller's one
// key (ESC, which also ends a chat). Writes the cost to result_fd.
void IdleDoor(Wait wait, int seconds, int result_fd) {
  testing_support::Listener server;
  std::thread caller([&] {
    const int fd = ::accept(server.fd, nullptr, nullptr);
    ::poll(nullptr, 0, seconds * 1000);
    const char esc = '\x1B';
    if (::write(fd, &esc, 1) != 1) std::fprintf(stderr, "the caller could not type\n");
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  });
  Cost cost;
  {
    host::Options options;
    options.screen = "tty";
    options.line = "tcp:127.0.0.1:" + std::to_string(server.port);
    std::string error;
    auto line = host::OpenLine(options, error);
    if (!line) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    host::RealWorld world(options, std::move(line));
    if (!world.HasScreen()) std::fprintf(stderr, "no sysop screen for the idle door\n");
    pc::Machine machine(world, options.profile);
    pc::CurrentMachine current(machine);
    StartUnits();
    DoorSession.LocalMode = false;
    DoorSession.StatusUpdatesOn = true;
    DoorSession.StatusRedraw = true;
    DoorSession.TimeLimitOn = true;
    DoorSession.TimeLimitMinutes = 60;
    DoorSession.TimeOutMargin = 1;
    DoorSession.UserFirstName = "Idle";
    DoorSession.UserLastName = "Caller";
    DoorSession.DoorName = "Quilbo";
    const DosTime start = GetDosTime();
    DoorSession.StartHour = static_cast<std::uint16_t>(start.hour);
    DoorSession.StartMinute = static_cast<std::uint16_t>(start.minute);
    DoorSession.StartSecond = static_cast<std::uint16_t>(start.second);
    ConsoleWindow(1, 1, 80, DoorSession.ScreenRows - 1);
    CommSelectInternal();
    CommOpen(1);
    CommSetRate(115200);
    if (!CommOpenOk) std::exit(1);
    // What the session showed before its wait is on the sysop's screen
    // already: the status line drawn whole, and the band of a chat.
    RefreshStatusLine();
    if (wait == Wait::kChat) DrawChatBand();
    pc::Delay(20);
    rusage before{};
    rusage after{};
    const auto t0 = Clock::now();
    ::getrusage(RUSAGE_THREAD, &before);
    switch (wait) {
      case Wait::kKey: GetKey(); break;
      case Wait::kMore: MorePrompt(); break;
      case Wait::kChat: ChatUntilEscape(); break;
    }
    ::getrusage(RUSAGE_THREAD, &after);
    cost.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    cost.cpu_us =
        Us(after.ru_utime) - Us(before.ru_utime) + Us(after.ru_stime) - Us(before.ru_stime);
    cost.wakes = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw);
    CommClose(1);
    world.Shutdown();
  }
  caller.join();
  const std::string text = std::to_string(cost.cpu_us) + " " + std::to_string(cost.wakes) + " " +
                           std::to_string(cost.wall_s) + "\n";
  (void)!::write(result_fd, text.data(), text.size());
}

// A child that writes its figures to a pipe, on a terminal of its own or
// with the pipe as its standard output.
struct Child {
  pid_t pid = -1;
  int terminal = -1;  // the pseudo-terminal's master, or the silent input
  bool serve_terminal = true;
  int result = -1;
  std::string answer;
};

Child StartDoor(Wait wait, int seconds) {
  int result[2];
  if (::pipe(result) != 0) std::exit(1);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  Child child;
  child.pid = ::forkpty(&child.terminal, nullptr, nullptr, &size);
  if (child.pid == 0) {
    ::close(result[0]);
    ::setenv("TERM", "xterm", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    IdleDoor(wait, seconds, result[1]);
    ::_exit(0);
  }
  ::close(result[1]);
  child.result = result[0];
  return child;
}

Child StartPollProgram(int seconds) {
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "idle_poll").string();
  int result[2];
  int input[2];
  if (::pipe(result) != 0 || ::pipe(input) != 0) std::exit(1);
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::dup2(input[0], 0);
    ::dup2(result[1], 1);
    ::close(input[0]);
    ::close(input[1]);
    ::close(result[0]);
    ::close(result[1]);
    const std::string ms = std::to_string(seconds * 1000);
    ::execl(program.c_str(), program.c_str(), ms.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(result[1]);
  // The input stays open and silent until the program has ended.
  child.terminal = input[1];
  child.serve_terminal = false;
  child.result = result[0];
  return child;
}

// Serves every child's terminal and collects its answer until all ended.
void Collect(std::vector<Child>& children) {
  char buffer[65536];
  for (;;) {
    std::vector<pollfd> fds;
    for (const Child& c : children) {
      fds.push_back({c.result, POLLIN, 0});
      fds.push_back({c.serve_terminal ? c.terminal : -1, POLLIN, 0});
    }
    bool open = false;
    for (std::size_t i = 0; i < children.size(); ++i) open = open || children[i].result >= 0;
    if (!open) return;
    if (::poll(fds.data(), fds.size(), 120'000) <= 0) return;
    for (std::size_t i = 0; i < children.size(); ++i) {
      Child& c = children[i];
      if (fds[2 * i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (::read(c.terminal, buffer, sizeof buffer) <= 0) {
          ::close(c.terminal);
          c.terminal = -1;
        }
      }
      if (fds[2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(c.result, buffer, sizeof buffer);
        if (n <= 0) {
          ::close(c.result);
          c.result = -1;
        } else {
          c.answer.append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
  }
}

Cost Parse(const Child& c, double seconds) {
  Cost cost;
  if (std::sscanf(c.answer.c_str(), "%lf %lf %lf", &cost.cpu_us, &cost.wakes, &cost.wall_s) < 2) {
    std::fprintf(stderr, "a program gave no figures\n");
  }
  if (cost.wall_s < 0) cost.wall_s = seconds;
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  std::vector<Child> children;
  children.push_back(StartDoor(Wait::kKey, seconds));
  children.push_back(StartDoor(Wait::kMore, seconds));
  children.push_back(StartDoor(Wait::kChat, seconds));
  children.push_back(StartPollProgram(seconds));
  Collect(children);
  for (Child& c : children) {
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    if (c.terminal >= 0) ::close(c.terminal);
  }
  const Cost limit = Parse(children[3], seconds);
  const char* names[] = {"key wait", "paused display (<More>)", "chat, nobody typing"};
  std::printf(
      "idle remote caller, status line on, sysop's screen live, %d s (goal: at most 2 wake-ups a "
      "second and 0.02%% of one core):\n",
      seconds);
  for (int i = 0; i < 3; ++i) {
    const Cost c = Parse(children[static_cast<std::size_t>(i)], seconds);
    std::printf("  %-26s %6.2f wake-ups a second, %7.4f%% of one core\n", names[i],
                c.wakes / c.wall_s, c.cpu_us / 1e4 / c.wall_s);
  }
  std::printf("  %-26s %6.2f wake-ups a second, %7.4f%% of one core\n", "C program blocked in poll",
              limit.wakes / limit.wall_s, limit.cpu_us / 1e4 / limit.wall_s);
  return 0;
}
