// quilbo-spy: the sysop's console of a running door. Lists the nodes that
// run, or attaches to one in any terminal: the door's live 80x25 local
// screen with its status line, drawn as the door's own sysop screen draws
// it, and the sysop's keys (F1, Alt-C and the chat, PgUp/PgDn, Alt-T) sent
// to the door as its local keyboard's. Ctrl-] detaches; detaching or being
// killed never changes the caller's session.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cp437.h"
#include "host/file_access.h"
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
  std::string user;
  // -1 means no node was named; 0 is a valid node, so the tests are for >= 0.
  int node = -1;
};

void PrintUsage() {
  std::printf(
      "usage: quilbo-spy [--read-only] [--user=NAME] [N]\n"
      "       quilbo-spy --list [--user=NAME]\n"
      "       quilbo-spy [--read-only] --socket=PATH\n"
      "\n"
      "The sysop's console of running Quilbo doors. With N (or alone, when one\n"
      "node runs) it shows node N's local screen and status line in this\n"
      "terminal and sends it the sysop's keys: F1 help, Alt-C chat, PgUp/PgDn\n"
      "time, Alt-T throw the caller out, and so on. Ctrl-] detaches; the\n"
      "caller's session goes on. With several nodes and no N it lists them\n"
      "and ends, asking for one.\n"
      "\n"
      "  --list         one line for each running node: node, caller, local or\n"
      "                 remote, time left, since when\n"
      "  --read-only    watch without sending keys\n"
      "  --user=NAME    only the doors of that user (for root, who sees every\n"
      "                 user's doors)\n"
      "  --socket=PATH  the door's socket, for a door started with --monitor=PATH\n"
      "  --screen-dump=FILE.png\n"
      "                 at the end, write a picture of what this terminal showed\n"
      "  --help         show this help and exit\n"
      "  --version      show the version and exit\n"
      "\n"
      "Doors of this user serve their nodes in $XDG_RUNTIME_DIR/quilbo/ and\n"
      "/tmp/quilbo-%u/; the doors of another user (the BBS's) are watched as\n"
      "that user (runuser -u bbs -- quilbo-spy) or as root.\n",
      static_cast<unsigned>(::geteuid()));
}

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
      options.socket = std::string(arg.substr(9));
    } else if (arg.rfind("--screen-dump=", 0) == 0 && arg.size() > 14) {
      options.screen_dump = std::string(arg.substr(14));
    } else if (arg.rfind("--user=", 0) == 0 && arg.size() > 7) {
      options.user = std::string(arg.substr(7));
    } else if (!arg.empty() && arg.size() <= 7 &&
               std::all_of(arg.begin(), arg.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               options.node < 0) {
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
  if (!options.user.empty() && !options.socket.empty()) {
    error = "give a user or --socket, not both";
    return false;
  }
  return true;
}

// A connection to a door's socket, served by user uid (or root); -1 with
// the reason in error. A socket that someone else serves is refused: it
// would get the sysop's keys.
int Connect(const std::string& path, uid_t uid, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    error = path + ": the path is too long";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  // A door whose queue is full (stopped, or flooded) is not waited for
  // longer than an answer.
  int connected = -1;
  for (int waited_ms = 0;; waited_ms += 50) {
    connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (connected == 0 || errno != EAGAIN || waited_ms >= kAnswerMs) break;
    ::usleep(50'000);
  }
  if (connected != 0) {
    const int saved = errno;
    ::close(fd);
    if (saved == ECONNREFUSED) {
      error = path + ": no door answers (it has ended)";
    } else if (saved == EAGAIN) {
      error = path + ": the door takes no connection (it is stopped, or flooded)";
    } else if (saved == ENOENT) {
      error = path + ": no such node is running";
    } else {
      error = path + ": " + std::strerror(saved);
    }
    return -1;
  }
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    error = path + ": cannot tell who serves it: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (cred.uid != uid && cred.uid != 0) {
    error = path + " is served by " + host::UserText(cred.uid) + ", not by " + host::UserText(uid) +
            " or root: not a door of theirs, not attaching";
    ::close(fd);
    return -1;
  }
  // From here on the spy waits in poll() where it waits at all.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

// Asks the door at path (served by uid) for its hello: 'L' for --list, or
// 'W' to watch. The connection (when asked to watch) or -1 with the reason.
int Greet(const std::string& path, uid_t uid, const std::vector<std::uint8_t>& request,
          host::NodeInfo& info, std::string& error) {
  const int fd = Connect(path, uid, error);
  if (fd < 0) return -1;
  std::vector<std::uint8_t> buffer;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  const ssize_t n = Receive(fd, buffer, kAnswerMs);
  const host::DoorMessage message =
      n > 0 ? host::DecodeDoorMessage(buffer.data(), static_cast<std::size_t>(n))
            : host::DoorMessage{};
  if (message.kind == host::DoorMessage::Kind::kRefusal) {
    error = path + ": " + message.refusal;
  } else if (message.kind == host::DoorMessage::Kind::kHello) {
    info = message.hello;
    return fd;
  } else {
    error = path + ": the door did not answer";
  }
  ::close(fd);
  return -1;
}

// A directory where doors of user uid serve their nodes.
struct Place {
  std::string dir;
  uid_t uid = 0;
  bool login = false;  // this login's own $XDG_RUNTIME_DIR/quilbo
};

bool IsNumber(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The places to look in: for this user its $XDG_RUNTIME_DIR/quilbo,
// /tmp/quilbo-<uid> and the directories its doors made when that one was
// taken; for root those of every user, found in /tmp and /run/user.
std::vector<Place> Places(bool every_user) {
  const uid_t me = ::geteuid();
  std::vector<Place> places;
  auto add = [&places](std::string dir, uid_t uid, bool login = false) {
    for (const Place& p : places) {
      if (p.dir == dir) return;
    }
    places.push_back({std::move(dir), uid, login});
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') add(std::string(runtime) + "/quilbo", me, true);
  add("/tmp/quilbo-" + std::to_string(me), me);
  std::vector<Place> found;
  if (DIR* d = ::opendir("/tmp")) {
    while (dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name.rfind("quilbo-", 0) != 0) continue;
      const std::string_view rest = name.substr(7);
      const std::size_t dot = rest.find('.');
      const std::string_view number = rest.substr(0, dot);
      // A door's own directory: /tmp/quilbo-<uid>.XXXXXX.
      if (!IsNumber(number) || (dot != std::string_view::npos && rest.size() - dot != 7)) continue;
      const auto uid = static_cast<uid_t>(std::stoul(std::string(number)));
      if (uid != me && !every_user) continue;
      found.push_back({"/tmp/" + std::string(name), uid});
    }
    ::closedir(d);
  }
  if (every_user) {
    if (DIR* d = ::opendir("/run/user")) {
      while (dirent* e = ::readdir(d)) {
        if (!IsNumber(e->d_name)) continue;
        found.push_back({std::string("/run/user/") + e->d_name + "/quilbo",
                         static_cast<uid_t>(std::stoul(e->d_name))});
      }
      ::closedir(d);
    }
  }
  std::sort(found.begin(), found.end(), [](const Place& a, const Place& b) {
    return a.uid != b.uid ? a.uid < b.uid : a.dir < b.dir;
  });
  for (Place& p : found) add(std::move(p.dir), p.uid);
  return places;
}

struct Node {
  int number = 0;
  uid_t uid = 0;
  std::string path;
  host::NodeInfo info;
  bool login = false;  // served in this login's own place
};

// What was looked through, for the sysop when nothing is found.
struct Search {
  std::vector<Node> nodes;
  std::vector<std::string> problems;
  bool every_user = false;
};

// The nodes whose doors answer in the places (of user only, when one is
// given), by number and user. A place that is not fit (someone else's,
// writable by others, a link) is not looked into: one line says why.
Search RunningNodes(const std::string& user) {
  Search search;
  search.every_user = ::geteuid() == 0 && user.empty();
  std::optional<uid_t> only;
  if (!user.empty()) {
    if (IsNumber(user)) {
      only = static_cast<uid_t>(std::stoul(user));
    } else if (const passwd* entry = ::getpwnam(user.c_str())) {
      only = entry->pw_uid;
    } else {
      search.problems.push_back("no user " + user + " on this machine");
      return search;
    }
  }
  for (const Place& place : Places(::geteuid() == 0)) {
    if (only && place.uid != *only) continue;
    std::string why;
    const host::RunDirectory check = host::CheckRunDirectory(place.dir, place.uid, false, why);
    if (check == host::RunDirectory::kMissing) continue;
    if (check == host::RunDirectory::kUnfit) {
      search.problems.push_back("not looking in " + place.dir + ": " + why);
      continue;
    }
    DIR* d = ::opendir(place.dir.c_str());
    if (d == nullptr) {
      search.problems.push_back(place.dir + ": " + std::strerror(errno));
      continue;
    }
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      int number = 0;
      char tail = 0;
      if (std::sscanf(name.c_str(), "node%d.sock%c", &number, &tail) != 1 ||
          name != "node" + std::to_string(number) + ".sock") {
        continue;
      }
      Node node{number, place.uid, place.dir + "/" + name, {}, place.login};
      std::string error;
      const int fd = Greet(node.path, node.uid, {'L'}, node.info, error);
      if (fd >= 0) {
        ::close(fd);
        search.nodes.push_back(node);
      } else if (error.find("has ended") == std::string::npos) {
        search.problems.push_back(error);
      }
    }
    ::closedir(d);
  }
  std::sort(search.nodes.begin(), search.nodes.end(), [](const Node& a, const Node& b) {
    return a.number != b.number ? a.number < b.number : a.uid < b.uid;
  });
  return search;
}

// The caller's name in at most width columns (code page 437, a column a
// byte), as UTF-8: every byte shows as its glyph, control bytes too.
std::string NameColumn(const std::string& cp437, std::size_t width) {
  std::string out;
  const bool cut = cp437.size() > width;
  const std::size_t shown = cut ? width - 1 : cp437.size();
  for (std::size_t i = 0; i < shown; ++i) {
    out += host::Cp437ToUtf8(static_cast<std::uint8_t>(cp437[i]));
  }
  if (cut) out += '~';
  out.append(width - std::min(width, cp437.size()), ' ');
  return out;
}

std::string SinceText(std::int64_t since_unix) {
  const time_t t = static_cast<time_t>(since_unix);
  const time_t now = ::time(nullptr);
  struct tm then {};
  struct tm today {};
  ::localtime_r(&t, &then);
  ::localtime_r(&now, &today);
  char text[32] = "";
  const bool same_day = then.tm_year == today.tm_year && then.tm_yday == today.tm_yday;
  ::strftime(text, sizeof text, same_day ? "%H:%M" : "%Y-%m-%d %H:%M", &then);
  return text;
}

// One line of --list, in 79 columns at most: the node, the user (when
// every user's doors are listed), the caller, local or remote, the time
// left and since when the door runs, or that it is busy.
std::string ListLine(const Node& node, bool with_user) {
  const host::NodeInfo& i = node.info;
  char head[16];
  std::snprintf(head, sizeof head, "node %-3d ", node.number);
  std::string text = head;
  std::size_t name_width = 26;
  if (with_user) {
    std::string user = host::UserName(node.uid);
    if (user.size() > 8) user = user.substr(0, 7) + "~";
    user.resize(9, ' ');
    text += user;
    name_width = 17;
  }
  if (!i.started) {
    text += NameColumn("(starting)", name_width);
    text += std::string(20, ' ');
  } else {
    text += NameColumn(i.name, name_width);
    char rest[40];
    std::snprintf(rest, sizeof rest, " %-6s %3d min left", i.local ? "local" : "remote",
                  std::clamp(i.time_left_minutes, -99, 999));
    text += rest;
  }
  if (i.places > 0 && i.watchers >= i.places) {
    text += "  busy (" + std::to_string(i.watchers) + " watching)";
  } else {
    text += "  since " + SinceText(i.since_unix);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Where the search looked, and what to try, when it found no door.
void SayNothingFound(const Search& search, const std::string& what) {
  std::string looked;
  if (search.every_user) {
    looked = "every user's /tmp/quilbo-UID/ and /run/user/UID/quilbo/";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
      looked += " and " + std::string(runtime) + "/quilbo/";
    }
  } else {
    const uid_t me = ::geteuid();
    std::vector<std::string> dirs;
    for (const Place& p : Places(false)) {
      if (p.uid == me && p.dir.rfind(host::FallbackDirectoryPrefix(me), 0) != 0) {
        dirs.push_back(p.dir + "/");
      }
    }
    for (std::size_t k = 0; k < dirs.size(); ++k) {
      looked += (k == 0 ? "" : k + 1 == dirs.size() ? " and " : ", ") + dirs[k];
    }
  }
  std::fprintf(stderr, "quilbo-spy: %s (looked in %s)\n", what.c_str(), looked.c_str());
  if (!search.every_user) {
    std::fprintf(stderr,
                 "quilbo-spy: a door the BBS runs as another user is watched as that user, "
                 "for example: runuser -u bbs -- quilbo-spy\n");
  }
}

void PrintProblems(const Search& search) {
  for (const std::string& p : search.problems) std::fprintf(stderr, "quilbo-spy: %s\n", p.c_str());
}

int List(const std::string& user) {
  const Search search = RunningNodes(user);
  PrintProblems(search);
  if (search.nodes.empty()) {
    SayNothingFound(search, "no door is running");
    return 1;
  }
  for (const Node& node : search.nodes) {
    std::printf("%s\n", ListLine(node, search.every_user).c_str());
  }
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
  host::KeyDecoder decoder;
  std::vector<std::uint8_t> buffer(host::kSpyMessageMax);
  for (;;) {
    std::int64_t now = NowUs();
    int timeout_ms = 100;
    if (decoder.Waiting()) {
      timeout_ms = static_cast<int>(
          std::clamp<std::int64_t>((decoder.DeadlineUs() - now + 999) / 1000, 0, timeout_ms));
    }
    pollfd fds[3] = {
        {fd, POLLIN, 0}, {terminal.InputFd(), POLLIN, 0}, {host::SignalWakeFd(), POLLIN, 0}};
    ::poll(fds, 3, timeout_ms);
    now = NowUs();
    if (fds[2].revents != 0) host::DrainSignalWake();
    if (host::TerminateRequested() || host::HangupSeen()) return Ending::kStopped;
    if (fds[0].revents != 0) {
      // Only the newest screen is worth drawing.
      bool have_screen = false;
      std::vector<std::uint8_t> screen;
      pc::CursorState cursor;
      for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        if (n <= 0) return Ending::kConnectionLost;
        const host::DoorMessage message =
            host::DecodeDoorMessage(buffer.data(), static_cast<std::size_t>(n));
        if (message.kind == host::DoorMessage::Kind::kEnd) return Ending::kDoorEnded;
        if (message.kind == host::DoorMessage::Kind::kBell) terminal.Beep();
        if (message.kind == host::DoorMessage::Kind::kScreen) {
          screen.assign(message.cells, message.cells + host::kScreenCellBytes);
          cursor.column = message.cursor[0];
          cursor.row = message.cursor[1];
          cursor.start_line = message.cursor[2];
          cursor.end_line = message.cursor[3];
          have_screen = true;
        }
      }
      if (have_screen) terminal.Draw(screen.data(), cursor);
    }
    if (fds[1].revents != 0) {
      std::uint8_t keys[256];
      bool gone = false;
      const std::size_t n = terminal.ReadInput(keys, sizeof keys, gone);
      if (gone) return Ending::kTerminalGone;
      decoder.Feed(keys, n, now);
    }
    decoder.Expire(now);
    pc::KeyEvent key;
    while (decoder.TakeKey(key)) {
      if (key.character == kDetachKey) return Ending::kDetached;
      if (read_only) continue;
      const std::uint8_t message[3] = {'K', key.character, key.scan};
      // A door that is not taking keys just now loses this one, as a full
      // keyboard buffer would; the spy never waits on the door.
      ::send(fd, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    terminal.RedrawIfDue(now);
  }
}

int Attach(const std::string& path, uid_t uid, int node, bool read_only,
           const std::string& screen_dump) {
  host::NodeInfo info;
  std::string error;
  const int fd =
      Greet(path, uid, {'W', static_cast<std::uint8_t>(read_only ? 'R' : 'K')}, info, error);
  if (fd < 0) {
    std::fprintf(stderr, "quilbo-spy: %s\n", error.c_str());
    return 1;
  }
  if (node < 0) node = info.node;
  host::InstallSignalHandlers();
  std::unique_ptr<host::SysopTerminal> terminal = host::SysopTerminal::Open("/dev/tty", error);
  if (terminal == nullptr) {
    std::fprintf(stderr, "quilbo-spy: no terminal to watch on: %s\n", error.c_str());
    ::close(fd);
    return 1;
  }
  std::string hint = "quilbo-spy: node " + std::to_string(node);
  if (uid != ::geteuid()) hint += " of " + host::UserName(uid);
  if (info.started) hint += ", " + info.name;
  hint += read_only ? " (read-only). Ctrl-] detaches." : ". Ctrl-] detaches.";
  terminal->ShowNotice(hint);
  const Ending ending = Watch(fd, *terminal, read_only);
  std::uint8_t shown[host::kScreenCellBytes];
  terminal->ShownCells(shown);
  terminal->Restore();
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

// The user a socket given by path belongs to: its owner. Root attaches to
// a door of whoever owns the socket; everyone else to their own.
uid_t OwnerOfSocket(const std::string& path) {
  if (::geteuid() != 0) return ::geteuid();
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : 0;
}

}  // namespace

int main(int argc, char** argv) {
  SpyOptions options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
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
  if (options.list) return List(options.user);
  if (!options.socket.empty()) {
    return Attach(options.socket, OwnerOfSocket(options.socket), -1, options.read_only,
                  options.screen_dump);
  }
  const Search search = RunningNodes(options.user);
  std::vector<Node> nodes;
  for (const Node& node : search.nodes) {
    if (options.node < 0 || node.number == options.node) nodes.push_back(node);
  }
  // A node number this login's own doors serve is theirs: the other places
  // are asked about only when it is not there.
  if (options.node >= 0 && nodes.size() > 1) {
    const auto login =
        std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.login; });
    if (login != nodes.end()) nodes = {*login};
  }
  if (nodes.size() == 1) {
    return Attach(nodes[0].path, nodes[0].uid, nodes[0].number, options.read_only,
                  options.screen_dump);
  }
  PrintProblems(search);
  if (nodes.empty()) {
    SayNothingFound(search, options.node < 0
                                ? "no door is running"
                                : "no door serves node " + std::to_string(options.node));
    return 1;
  }
  for (const Node& node : nodes) std::printf("%s\n", ListLine(node, search.every_user).c_str());
  if (options.node >= 0) {
    for (const Node& node : nodes)
      std::fprintf(stderr, "quilbo-spy: node %d is served on %s\n", node.number, node.path.c_str());
    std::fprintf(stderr,
                 "quilbo-spy: node %d runs %zu times; name one: quilbo-spy --user=NAME %d, or "
                 "--socket=PATH\n",
                 options.node, nodes.size(), options.node);
  } else {
    std::fprintf(stderr, "quilbo-spy: %zu nodes run; name one: quilbo-spy N\n", nodes.size());
  }
  return 1;
}
