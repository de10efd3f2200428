// quilbo-spy: the sysop's console of a running door. Lists the nodes that
// run, or attaches to one in any terminal: the door's live 80x25 local
// screen with its status line, drawn as the door's own sysop screen draws
// it, and the sysop's keys (F1, Alt-C and the chat, PgUp/PgDn, Alt-T) sent
// to the door as its local keyboard's. Ctrl-] detaches; detaching or being
// killed never changes the caller's session.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cp437.h"
#include "host/key_decoder.h"
#include "host/monitor.h"
#include "host/monitor_protocol.h"
#include "host/screen_png.h"
#include "host/signals.h"
#include "host/sysop_terminal.h"

#ifndef QUILBO_VERSION
// Used only when the build does not define the version itself.
#define QUILBO_VERSION "0.1.0"
#endif

namespace {

// Ctrl-], as telnet and most consoles take it for "leave".
constexpr std::uint8_t kDetachKey = 0x1D;
// How long a door gets to answer.
constexpr int kAnswerMs = 2'000;

struct SpyOptions {
  bool list = false;
  bool read_only = false;
  bool help = false;
  bool version = false;
  std::string socket;
  std::string screen_dump;
  // -1 means no node was named; 0 is a valid node, so the tests are for >= 0.
  int node = -1;
};

void PrintUsage() {
  std::printf(
      "usage: quilbo-spy [--read-only] [N]\n"
      "       quilbo-spy --list\n"
      "       quilbo-spy [--read-only] --socket=PATH\n"
      "\n"
      "The sysop's console of running Quilbo doors. With N (or alone, when one\n"
      "node runs) it shows node N's local screen and status line in this\n"
      "terminal and sends it the sysop's keys: F1 help, Alt-C chat, PgUp/PgDn\n"
      "time, Alt-T throw the caller out, and so on. Ctrl-] detaches; the\n"
      "caller's session goes on.\n"
      "\n"
      "  --list         one line for each running node: node, caller, local or\n"
      "                 remote, time left, since when\n"
      "  --read-only    watch without sending keys\n"
      "  --socket=PATH  the door's socket, for a door started with --monitor=PATH\n"
      "  --screen-dump=FILE.png\n"
      "                 at the end, write a picture of what this terminal showed\n"
      "  --help         show this help and exit\n"
      "  --version      show the version and exit\n"
      "\n"
      "Doors serve their nodes in %s/.\n",
      host::MonitorDirectory().c_str());
}

// Returns false with the reason in error at the first argument it cannot take. --help and
// --version only set flags here, so a bad argument after them is still reported.
bool ParseArguments(int argc, char** argv, SpyOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--list") {
      options.list = true;
    } else if (arg == "--read-only") {
      options.read_only = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg.rfind("--socket=", 0) == 0 && arg.size() > 9) {
      // The prefix is 9 characters long. A bare "--socket=" fails the size test above and ends as
      // an unknown argument.
      options.socket = std::string(arg.substr(9));
    } else if (arg.rfind("--screen-dump=", 0) == 0 && arg.size() > 14) {
      options.screen_dump = std::string(arg.substr(14));
    } else if (!arg.empty() && arg.size() <= 7 &&
               std::all_of(arg.begin(), arg.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               options.node < 0) {
      // At most seven digits get here, so the largest value, 9999999, fits an int and stoi cannot
      // throw. A second number fails the node < 0 test and is refused as unknown.
      options.node = std::stoi(std::string(arg));
    } else {
      error = "unknown argument '" + std::string(arg) + "' (see quilbo-spy --help)";
      return false;
    }
  }
  if (options.list && (options.node >= 0 || !options.socket.empty() || options.read_only)) {
    error = "--list takes no node, socket or --read-only";
    return false;
  }
  if (options.node >= 0 && !options.socket.empty()) {
    error = "give a node or --socket, not both";
    return false;
  }
  return true;
}

// A connection to a door's socket; -1 with the reason in error.
int Connect(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= keeps a byte for the terminating zero, which the memcpy below copies along with the
  // path.
  if (path.size() >= sizeof address.sun_path) {
    error = path + ": the path is too long";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // SOCK_SEQPACKET keeps message boundaries: one recv gives one whole message, so the first byte
  // can be read as its type without any framing.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may overwrite errno, so the reason is saved first.
    const int saved = errno;
    ::close(fd);
    // A refused connection means the socket file is still there but nobody listens on it.
    // RunningNodes looks for the words "has ended" in this text, so the two must change together.
    if (saved == ECONNREFUSED) {
      error = path + ": no door answers (it has ended)";
    } else if (saved == ENOENT) {
      error = path + ": no such node is running";
    } else {
      error = path + ": " + std::strerror(saved);
    }
    return -1;
  }
  return fd;
}

// One message from the door within timeout_ms; its size, 0 at the end of
// the connection, -1 on a time-out or an error.
ssize_t Receive(int fd, std::vector<std::uint8_t>& buffer, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return -1;
  // The buffer is set to the largest message each time, so only the returned count tells how many
  // of its bytes are valid.
  buffer.resize(host::kSpyMessageMax);
  return ::recv(fd, buffer.data(), buffer.size(), 0);
}

// Asks the door at path for its hello: 'L' for --list, or 'W' to watch.
// The connection (when asked to watch) or -1 with the reason.
int Greet(const std::string& path, const std::vector<std::uint8_t>& request, host::NodeInfo& info,
          std::string& error) {
  const int fd = Connect(path, error);
  if (fd < 0) return -1;
  std::vector<std::uint8_t> buffer;
  // MSG_NOSIGNAL turns a door that has just closed its end into an error return; otherwise SIGPIPE
  // would end the spy.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  const ssize_t n = Receive(fd, buffer, kAnswerMs);
  // An 'N' message is a refusal, and the bytes after it are the door's own reason. The n > 0 test
  // comes first because a time-out or a closed connection leaves nothing to look at in the buffer.
  if (n > 0 && buffer[0] == 'N') {
    error = path + ": " + std::string(buffer.begin() + 1, buffer.begin() + n);
  } else if (n > 0 && host::DecodeHello(buffer.data(), static_cast<std::size_t>(n), info)) {
    // The connection stays open and now belongs to the caller, who must close it; the other ways
    // out close it here.
    return fd;
  } else {
    error = path + ": the door did not answer";
  }
  ::close(fd);
  return -1;
}

struct Node {
  int number = 0;
  std::string path;
  host::NodeInfo info;
};

// The nodes whose doors answer in the run directory, by number.
std::vector<Node> RunningNodes(std::vector<std::string>& problems) {
  std::vector<Node> nodes;
  const std::string dir = host::MonitorDirectory();
  DIR* d = ::opendir(dir.c_str());
  // A run directory that cannot be opened counts as no nodes, with no problem reported.
  if (d == nullptr) return nodes;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    int number = 0;
    char tail = 0;
    // The extra %c catches trailing characters: "node3.sock" converts one item, "node3.sock~" two.
    // sscanf also returns 1 for "node3.soc" or "node03.sock", so the name is rebuilt from the
    // number and compared whole.
    if (std::sscanf(name.c_str(), "node%d.sock%c", &number, &tail) != 1 ||
        name != "node" + std::to_string(number) + ".sock") {
      continue;
    }
    Node node{number, dir, {}};
    node.path += "/";
    node.path += name;
    std::string error;
    // The greeting is both the test that a door is alive and the source of its details; the
    // connection is closed once the hello is in.
    const int fd = Greet(node.path, {'L'}, node.info, error);
    if (fd >= 0) {
      ::close(fd);
      nodes.push_back(node);
    } else if (error.find("has ended") == std::string::npos) {
      // Socket files left behind by ended doors are passed over quietly. Other failures go to the
      // caller, who decides whether to print them.
      problems.push_back(error);
    }
  }
  ::closedir(d);
  // readdir gives entries in no particular order.
  std::sort(nodes.begin(), nodes.end(),
            [](const Node& a, const Node& b) { return a.number < b.number; });
  return nodes;
}

// Converts byte by byte; a character outside ASCII becomes several bytes, so the result can be
// longer than the input.
std::string Utf8Of(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += host::Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return out;
}

std::string ListLine(const Node& node) {
  const host::NodeInfo& i = node.info;
  char since[32] = "";
  const time_t t = static_cast<time_t>(i.since_unix);
  struct tm local {};
  ::localtime_r(&t, &local);
  ::strftime(since, sizeof since, "%Y-%m-%d %H:%M", &local);
  char line[200];
  // A door still starting gets a placeholder for the name and blanks for line and time left, in
  // the same field widths, so "since" stays in its column.
  if (!i.started) {
    std::snprintf(line, sizeof line, "node %-3d %-36s %-6s %-14s since %s", node.number,
                  "(starting)", "", "", since);
  } else {
    const std::string left = std::to_string(i.time_left_minutes) + " min left";
    std::snprintf(line, sizeof line, "node %-3d %-36s %-6s %-14s since %s", node.number,
                  Utf8Of(i.name).c_str(), i.local ? "local" : "remote", left.c_str(), since);
  }
  std::string text = line;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int List() {
  std::vector<std::string> problems;
  const std::vector<Node> nodes = RunningNodes(problems);
  // Problems go to standard error, which leaves standard output with node lines only, for scripts
  // to read.
  for (const std::string& p : problems) std::fprintf(stderr, "quilbo-spy: %s\n", p.c_str());
  if (nodes.empty()) {
    std::fprintf(stderr, "quilbo-spy: no door is running (looked in %s)\n",
                 host::MonitorDirectory().c_str());
    return 1;
  }
  for (const Node& node : nodes) std::printf("%s\n", ListLine(node).c_str());
  return 0;
}

// The monotonic clock is not moved by setting the system time, so key deadlines hold. For example,
// 12 s and 345,678,000 ns give 12,345,678.
std::int64_t NowUs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1'000;
}

// Why Watch returned. Attach turns it into the closing message and the exit status: 0 for a
// detach, an ended door or a stop signal, 1 for a lost connection or terminal.
enum class Ending { kDetached, kDoorEnded, kConnectionLost, kStopped, kTerminalGone };

// Watches until the sysop detaches, the door ends or the spy is stopped.
Ending Watch(int fd, host::SysopTerminal& terminal, bool read_only) {
  // Lives outside the loop because a key's bytes may arrive over several passes.
  host::KeyDecoder decoder;
  std::vector<std::uint8_t> buffer(host::kSpyMessageMax);
  for (;;) {
    std::int64_t now = NowUs();
    // The ceiling on the wait, so RedrawIfDue gets its turn about every 100 ms even when nothing
    // arrives.
    int timeout_ms = 100;
    if (decoder.Waiting()) {
      // Rounds up to whole milliseconds so poll does not wake just short of the deadline: 1500 us
      // left gives 2 ms. A deadline already past clamps to 0, and poll returns at once.
      timeout_ms = static_cast<int>(
          std::clamp<std::int64_t>((decoder.DeadlineUs() - now + 999) / 1000, 0, timeout_ms));
    }
    pollfd fds[3] = {
        {fd, POLLIN, 0}, {terminal.InputFd(), POLLIN, 0}, {host::SignalWakeFd(), POLLIN, 0}};
    ::poll(fds, 3, timeout_ms);
    // The time is read again because poll may have slept; the decoder and the redraw below work
    // with this value.
    now = NowUs();
    // The wake descriptor is emptied so that it does not end the next poll at once. The flags are
    // tested on every pass, whatever woke it.
    if (fds[2].revents != 0) host::DrainSignalWake();
    if (host::TerminateRequested() || host::HangupSeen()) return Ending::kStopped;
    // Any event counts, hang-up and error included; the recv below then tells which it was.
    if (fds[0].revents != 0) {
      // Only the newest screen is worth drawing.
      bool have_screen = false;
      std::vector<std::uint8_t> screen;
      for (;;) {
        // MSG_DONTWAIT lets the loop empty the queue and leave with EAGAIN instead of blocking on
        // the door.
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        if (n <= 0) return Ending::kConnectionLost;
        // 'E' is the door's own word that it ended. A connection that closes without it (n is 0)
        // or fails is reported as lost.
        if (buffer[0] == 'E') return Ending::kDoorEnded;
        if (buffer[0] == 'B' && n == 1) terminal.Beep();
        // The exact size is what allows the cursor bytes to be read at fixed offsets below.
        // Messages of another type or size are ignored.
        if (buffer[0] == 'S' && static_cast<std::size_t>(n) == host::kScreenMessageBytes) {
          // Copied out because the next recv reuses buffer.
          screen.assign(buffer.begin(), buffer.begin() + n);
          have_screen = true;
        }
      }
      if (have_screen) {
        // The message is one type byte, then kScreenCellBytes of cells, then the four cursor
        // bytes.
        const std::uint8_t* c = screen.data() + 1 + host::kScreenCellBytes;
        pc::CursorState cursor;
        cursor.column = c[0];
        cursor.row = c[1];
        cursor.start_line = c[2];
        cursor.end_line = c[3];
        terminal.Draw(screen.data() + 1, cursor);
      }
    }
    if (fds[1].revents != 0) {
      std::uint8_t keys[256];
      bool gone = false;
      const std::size_t n = terminal.ReadInput(keys, sizeof keys, gone);
      if (gone) return Ending::kTerminalGone;
      decoder.Feed(keys, n, now);
    }
    // Comes after Feed, so bytes just read are taken in before an overdue sequence is settled.
    decoder.Expire(now);
    pc::KeyEvent key;
    while (decoder.TakeKey(key)) {
      // Tested before read_only, so Ctrl-] works in both modes, and it is never passed on to the
      // door.
      if (key.character == kDetachKey) return Ending::kDetached;
      // Goes on to the next key rather than leaving the loop, so a Ctrl-] queued behind others is
      // still found.
      if (read_only) continue;
      const std::uint8_t message[3] = {'K', key.character, key.scan};
      // A door that is not taking keys just now loses this one, as a full
      // keyboard buffer would; the spy never waits on the door.
      ::send(fd, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    terminal.RedrawIfDue(now);
  }
}

int Attach(const std::string& path, int node, bool read_only, const std::string& screen_dump) {
  host::NodeInfo info;
  std::string error;
  // The second byte tells the door whether this watcher only reads ('R') or also sends keys ('K').
  const int fd = Greet(path, {'W', static_cast<std::uint8_t>(read_only ? 'R' : 'K')}, info, error);
  if (fd < 0) {
    std::fprintf(stderr, "quilbo-spy: %s\n", error.c_str());
    return 1;
  }
  // With --socket no number was given, so the one in the door's hello serves for the messages.
  if (node < 0) node = info.node;
  // Done before the terminal is taken over, so that a stop request ends Watch and the code still
  // reaches Restore.
  host::InstallSignalHandlers();
  // Opened by name, so the screen does not depend on where standard input and output are
  // redirected.
  std::unique_ptr<host::SysopTerminal> terminal = host::SysopTerminal::Open("/dev/tty", error);
  if (terminal == nullptr) {
    std::fprintf(stderr, "quilbo-spy: no terminal to watch on: %s\n", error.c_str());
    ::close(fd);
    return 1;
  }
  std::string hint = "quilbo-spy: node " + std::to_string(node);
  if (info.started) hint += ", " + info.name;
  hint += read_only ? " (read-only). Ctrl-] detaches." : ". Ctrl-] detaches.";
  terminal->ShowNotice(hint);
  const Ending ending = Watch(fd, *terminal, read_only);
  // The picture's cells are fetched while the terminal object still shows them. The file is
  // written after Restore, so an error message lands on the ordinary screen.
  std::uint8_t shown[host::kScreenCellBytes];
  terminal->ShownCells(shown);
  terminal->Restore();
  // A picture that cannot be written is reported but does not change the exit status.
  if (!screen_dump.empty() && !host::WriteScreenPng(shown, screen_dump, error)) {
    std::fprintf(stderr, "quilbo-spy: cannot write the picture %s: %s\n", screen_dump.c_str(),
                 error.c_str());
  }
  ::close(fd);
  switch (ending) {
    case Ending::kDetached: std::printf("quilbo-spy: detached from node %d\n", node); return 0;
    case Ending::kDoorEnded:
      std::printf("quilbo-spy: the door on node %d has ended\n", node);
      return 0;
    case Ending::kConnectionLost:
      std::fprintf(stderr,
                   "quilbo-spy: node %d closed the connection (the door stopped, or this "
                   "watcher fell behind and was dropped)\n",
                   node);
      return 1;
    case Ending::kStopped: return 0;
    case Ending::kTerminalGone: return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SpyOptions options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
    // Status 2 marks a wrong command line; failures while running give 1.
    std::fprintf(stderr, "quilbo-spy: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    PrintUsage();
    return 0;
  }
  if (options.version) {
    std::printf("quilbo-spy %s\n", QUILBO_VERSION);
    return 0;
  }
  if (options.list) return List();
  if (!options.socket.empty())
    return Attach(options.socket, -1, options.read_only, options.screen_dump);
  if (options.node >= 0) {
    return Attach(host::MonitorSocketPath(options.node), options.node, options.read_only,
                  options.screen_dump);
  }
  std::vector<std::string> problems;
  const std::vector<Node> nodes = RunningNodes(problems);
  // A single running node needs no choice, so it is attached to directly. Problems met during the
  // search are printed only when that does not settle it.
  if (nodes.size() == 1)
    return Attach(nodes[0].path, nodes[0].number, options.read_only, options.screen_dump);
  for (const std::string& p : problems) std::fprintf(stderr, "quilbo-spy: %s\n", p.c_str());
  if (nodes.empty()) {
    std::fprintf(stderr, "quilbo-spy: no door is running (looked in %s)\n",
                 host::MonitorDirectory().c_str());
    return 1;
  }
  for (const Node& node : nodes) std::printf("%s\n", ListLine(node).c_str());
  // With several nodes the list goes to standard output and the request to name one to standard
  // error; the status is 1 because nothing was attached.
  std::fprintf(stderr, "quilbo-spy: %zu nodes run; name one: quilbo-spy N\n", nodes.size());
  return 1;
}
