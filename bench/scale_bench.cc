// Many nodes on a small host: N doors at once (default 250, or the first
// argument: 1000 for a large board), the quilbo binary next to this
// benchmark (or QUILBO_BIN), all on two processors, each with a remote
// caller of its own on a socket pair and its own node directory, all in
// one door directory with one shared DoOR.LOG. The callers answer the RIP
// probe and wait; at the prompt, every other door is sent the sysop's
// Alt-C through its console socket and waits in the chat for a key, the
// rest keep animating the prompt. Then, for the second argument's number
// of seconds (default 10):
//   - the CPU all doors take together (CPU-seconds a second), beside two
//     processors' worth, and their proportional memory (PSS);
//   - every prompt's frame rate and its worst gap between two frames;
//   - beside them, the limit from the same run: as many C programs on the
//     same two processors, half writing a frame of the prompt's size ten
//     times a second (prompt_frames) and half blocked in poll (idle_poll);
// and after every caller hangs up: every door gone, and every line of the
// shared log whole.
// A plain program: bench_scale_bench [doors] [seconds].
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/door_harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kRipQuery = "\x1B[!";
// Fourteen bytes that are not a RIP terminal's answer end the probe at once.
constexpr std::string_view kNotRip = "ANSI-TERMINAL!";
constexpr std::string_view kPromptAt = "\x1B[19;1f";
constexpr std::string_view kChatHeader = "The SysOp wants to chat with you.";

double Since(Clock::time_point t0, Clock::time_point t) {
  return std::chrono::duration<double>(t - t0).count();
}

std::string FindQuilbo() {
  if (const char* env = std::getenv("QUILBO_BIN")) return env;
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quilbo").string();
}

// Node numbers go up to 255: past that, doors run in groups of 250 nodes,
// each group with a runtime directory (and so console sockets) of its own.
constexpr int kNodesPerGroup = 250;

fs::path RunDirectory(const fs::path& dir, int group) {
  return dir / ("run" + std::to_string(group));
}

fs::path DoorDirectory(const fs::path& doorctl, int doors) {
  std::string templ = (fs::temp_directory_path() / "quilbo-scale-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return {};
  fs::path dir = templ;
  fs::copy(fs::path(QUILBO_SOURCE_DIR) / "demo", dir, fs::copy_options::recursive);
  fs::remove(dir / "Door.Ctl");
  const std::string init = "'" + doorctl.string() + "' init '" + (dir / "Door.Ctl").string() +
                           "' --sysop='Sally Sysop' --bbs='Scale Pit' --kind=door.sys "
                           "--driver=internal --port=1 --max-time=60 >/dev/null";
  if (std::system(init.c_str()) != 0) return {};
  for (int n = 1; n <= doors; ++n) {
    const fs::path node = dir / ("node" + std::to_string(n));
    fs::create_directory(node);
    std::ofstream(node / "DOOR.SYS", std::ios::binary)
        << testing_support::DoorSysFile("NODE" + std::to_string(n) + " CALLER", "GR", "10", "60");
  }
  for (int group = 0; group * kNodesPerGroup < doors; ++group) {
    const fs::path run = RunDirectory(dir, group);
    fs::create_directory(run);
    fs::permissions(run, fs::perms::owner_all);
  }
  return dir;
}

// The two processors the doors share: the last two this process may use.
cpu_set_t DoorCpus(int& count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  cpu_set_t two;
  CPU_ZERO(&two);
  count = 0;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return allowed;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && count < 2; --cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &two);
    ++count;
  }
  return two;
}

struct Node {
  int index = 0;   // 1..doors: the caller's directory is node<index>
  int number = 0;  // the node number, 1..kNodesPerGroup
  fs::path run;    // the group's runtime directory
  pid_t pid = -1;
  int fd = -1;
  bool chat = false;  // sent to the chat, else at the prompt
  bool rip_answered = false;
  bool at_prompt = false;
  bool in_chat = false;
  bool gone = false;
  int console = -1;  // the sysop's console, open until the chat has begun
  int exit_code = -1;
  std::string tail;                       // the last bytes received, for patterns across reads
  std::vector<Clock::time_point> frames;  // after the prompt began
};

// Sends the sysop's Alt-C to a door through its console socket, which is
// left open (in console) until the key has been taken.
bool SendAltC(const fs::path& run, int node, int& console) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (run / "quilbo" / ("node" + std::to_string(node) + ".sock")).string();
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const char watch[] = {'W', 'K'};
  const char alt_c[] = {'K', 0, 0x2E};
  ok = ok && ::send(fd, watch, sizeof watch, MSG_NOSIGNAL) == sizeof watch;
  ok = ok && ::send(fd, alt_c, sizeof alt_c, MSG_NOSIGNAL) == sizeof alt_c;
  if (!ok) {
    ::close(fd);
    return false;
  }
  console = fd;
  return true;
}

pid_t StartDoor(const std::string& quilbo, const fs::path& dir, const cpu_set_t& cpus,
                const Node& node, int& caller_fd) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::sched_setaffinity(0, sizeof cpus, &cpus);
    ::dup2(pair[1], 0);
    ::dup2(pair[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("XDG_RUNTIME_DIR", node.run.c_str(), 1);
    ::setsid();
    const std::string n = "/N" + std::to_string(node.number);
    const std::string p = "/Pnode" + std::to_string(node.index);
    ::execl(quilbo.c_str(), quilbo.c_str(), "--line=stdio", n.c_str(), p.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pair[1]);
  caller_fd = pair[0];
  ::fcntl(caller_fd, F_SETFL, O_NONBLOCK);
  return pid;
}

// The CPU a process has had so far, in nanoseconds (the scheduler's own
// count), or -1 when it is gone.
long long CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return ns;
}

// Its proportional share of memory, in kB, or -1.
long PssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

// Reads what arrived for each caller, answers the RIP probe, notes the
// prompt, the chat and the prompt's frames.
void Serve(std::vector<Node>& nodes, int timeout_ms) {
  std::vector<pollfd> fds(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) fds[i] = {nodes[i].fd, POLLIN, 0};
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
  char buffer[65536];
  const auto now = Clock::now();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    Node& n = nodes[i];
    const ssize_t got = ::read(n.fd, buffer, sizeof buffer);
    if (got <= 0) continue;
    const std::string_view data(buffer, static_cast<std::size_t>(got));
    if (n.at_prompt && !n.in_chat) {
      // Every frame of the prompt starts with a carriage return.
      for (char c : data) {
        if (c == '\r') n.frames.push_back(now);
      }
    }
    n.tail += data;
    if (!n.rip_answered && n.tail.find(kRipQuery) != std::string::npos) {
      n.rip_answered = true;
      (void)!::write(n.fd, kNotRip.data(), kNotRip.size());
    }
    if (!n.at_prompt) {
      const std::size_t at = n.tail.find(kPromptAt);
      if (at != std::string::npos) {
        n.at_prompt = true;
        for (char c : std::string_view(n.tail).substr(at)) {
          if (c == '\r') n.frames.push_back(now);
        }
        if (n.chat && !SendAltC(n.run, n.number, n.console)) {
          std::fprintf(stderr, "door %d: no console to send Alt-C to\n", n.index);
        }
      }
    }
    if (n.chat && n.at_prompt && !n.in_chat && n.tail.find(kChatHeader) != std::string::npos) {
      n.in_chat = true;
      ::close(n.console);
      n.console = -1;
    }
    if (n.tail.size() > 256) n.tail.erase(0, n.tail.size() - 64);
  }
}

// Every line of the shared log: a header, a separator or a time-stamped
// line of text, none cut short or run into another; and the counts of the
// lines every session writes.
std::string CheckLog(const fs::path& log, int doors) {
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return "the log is empty";
  const std::regex header(
      R"(^  \[Created \d\d/\d\d/\d\d at \d\d:\d\d\]$|^  KORVANE Software Log File$)");
  const std::regex separator("^\xFA\xF9\xFE\xC4{73}\xFE\xF9\xFA$");
  const std::regex stamped(R"(^\d\d:\d\d:\d\d [^\x00-\x1F]*$)");
  const std::regex two_stamps(R"(\d\d:\d\d:\d\d .*\d\d:\d\d:\d\d )");
  int entered = 0;
  int exited = 0;
  int dropped = 0;
  int bad = 0;
  std::string first_bad;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ++bad;
      if (first_bad.empty()) first_bad = "a last line without its line end";
      break;
    }
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    // The header ends with an empty line.
    const bool whole = line.empty() || std::regex_match(line, header) ||
                       std::regex_match(line, separator) ||
                       (std::regex_match(line, stamped) && !std::regex_search(line, two_stamps));
    if (!whole) {
      ++bad;
      if (first_bad.empty()) first_bad = line;
    }
    if (line.find("Entered The Door") != std::string::npos) ++entered;
    if (line.find("Exited The Door") != std::string::npos) ++exited;
    if (line.find("Dropped Carrier") != std::string::npos) ++dropped;
  }
  std::ostringstream out;
  if (bad > 0) out << bad << " lines not whole (the first: \"" << first_bad << "\"); ";
  // A caller who hangs up ends the session without the exit line.
  if (entered != doors || dropped != doors || exited != 0) {
    out << entered << " entries, " << dropped << " carrier losses and " << exited << " exits for "
        << doors << " doors whose callers all hung up; ";
  }
  return out.str();
}

struct Floor {
  double cpu_per_s = -1;
  long pss_kb = 0;
};

// The C programs beside the doors, measured as the doors were.
Floor MeasureFloor(int count, const cpu_set_t& cpus, int seconds) {
  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string frames = (here / "prompt_frames").string();
  const std::string idle = (here / "idle_poll").string();
  Floor floor;
  if (::access(frames.c_str(), X_OK) != 0 || ::access(idle.c_str(), X_OK) != 0) return floor;
  std::vector<pid_t> pids;
  std::vector<pollfd> fds;
  for (int i = 0; i < count; ++i) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::sched_setaffinity(0, sizeof cpus, &cpus);
      ::dup2(pair[1], 0);
      ::dup2(pair[1], 1);
      if (i % 2 == 0) {
        ::execl(frames.c_str(), frames.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(idle.c_str(), idle.c_str(), "600000", static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::close(pair[1]);
    pids.push_back(pid);
    fds.push_back({pair[0], POLLIN, 0});
  }
  char buffer[65536];
  auto drain = [&](Clock::time_point until) {
    while (Clock::now() < until) {
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (pollfd& p : fds) {
        if (p.revents & POLLIN) (void)!::read(p.fd, buffer, sizeof buffer);
      }
    }
  };
  drain(Clock::now() + std::chrono::seconds(1));
  std::vector<long long> before(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) before[i] = CpuNs(pids[i]);
  const auto start = Clock::now();
  drain(start + std::chrono::seconds(seconds));
  const double window_s = Since(start, Clock::now());
  long long ns = 0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const long long after = CpuNs(pids[i]);
    if (after >= 0 && before[i] >= 0) ns += after - before[i];
    floor.pss_kb += std::max(0L, PssKb(pids[i]));
  }
  floor.cpu_per_s = static_cast<double>(ns) / 1e9 / window_s;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    ::close(fds[i].fd);
    ::kill(pids[i], SIGKILL);
    ::waitpid(pids[i], nullptr, 0);
  }
  return floor;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

int Scale(int argc, char** argv) {
  const int doors = argc > 1 ? std::atoi(argv[1]) : 250;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  const std::string quilbo = FindQuilbo();
  const fs::path doorctl = fs::path(quilbo).parent_path() / "doorctl";
  if (::access(quilbo.c_str(), X_OK) != 0 || doors < 2) {
    std::printf("scale: needs the quilbo binary (%s) and at least 2 doors\n", quilbo.c_str());
    return 0;
  }
  // A descriptor for every caller, and some.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < static_cast<rlim_t>(doors) + 64) {
    std::printf("scale: %d doors need more descriptors than the %llu allowed\n", doors,
                static_cast<unsigned long long>(files.rlim_cur));
    return 1;
  }
  const fs::path dir = DoorDirectory(doorctl, doors);
  if (dir.empty()) {
    std::printf("scale: could not make a door directory with %s\n", doorctl.c_str());
    return 1;
  }
  int cpu_count = 0;
  const cpu_set_t cpus = DoorCpus(cpu_count);
  // The callers' side keeps off the doors' two processors where it can.
  cpu_set_t rest;
  CPU_ZERO(&rest);
  if (::sched_getaffinity(0, sizeof rest, &rest) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &cpus)) CPU_CLR(cpu, &rest);
    }
    if (CPU_COUNT(&rest) > 0) ::sched_setaffinity(0, sizeof rest, &rest);
  }

  std::vector<Node> nodes(static_cast<std::size_t>(doors));
  const auto start = Clock::now();
  for (int i = 0; i < doors; ++i) {
    Node& n = nodes[static_cast<std::size_t>(i)];
    n.index = i + 1;
    n.number = i % kNodesPerGroup + 1;
    n.run = RunDirectory(dir, i / kNodesPerGroup);
    n.chat = i % 2 == 1;
    n.pid = StartDoor(quilbo, dir, cpus, n, n.fd);
  }
  // Every door to its place: the prompt, or the chat.
  auto placed = [&] {
    return std::all_of(nodes.begin(), nodes.end(),
                       [](const Node& n) { return n.at_prompt && (!n.chat || n.in_chat); });
  };
  while (!placed() && Since(start, Clock::now()) < 120) Serve(nodes, 100);
  const double settle_s = Since(start, Clock::now());
  const int prompting = static_cast<int>(std::count_if(
      nodes.begin(), nodes.end(), [](const Node& n) { return n.at_prompt && !n.chat; }));
  const int chatting = static_cast<int>(
      std::count_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.in_chat; }));

  // The measured stretch.
  std::vector<long long> cpu_before(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) cpu_before[i] = CpuNs(nodes[i].pid);
  const auto window_start = Clock::now();
  const auto window_end = window_start + std::chrono::seconds(seconds);
  while (Clock::now() < window_end) Serve(nodes, 50);
  const double window_s = Since(window_start, Clock::now());
  long long cpu_ns = 0;
  long pss_kb = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const long long after = CpuNs(nodes[i].pid);
    if (after >= 0 && cpu_before[i] >= 0) cpu_ns += after - cpu_before[i];
    pss_kb += std::max(0L, PssKb(nodes[i].pid));
  }
  std::vector<double> rates;
  std::vector<double> gaps_ms;
  for (const Node& n : nodes) {
    if (n.chat) continue;
    int count = 0;
    double worst = 0;
    Clock::time_point last = window_start;
    for (const auto& t : n.frames) {
      if (t < window_start || t > window_end) continue;
      ++count;
      worst = std::max(worst, Since(last, t) * 1000);
      last = t;
    }
    worst = std::max(worst, Since(last, window_end) * 1000);
    rates.push_back(count / window_s);
    gaps_ms.push_back(worst);
  }

  // Every caller hangs up; every door must end.
  for (Node& n : nodes) {
    ::close(n.fd);
    n.fd = -1;
    if (n.console >= 0) ::close(n.console);
    n.console = -1;
  }
  const auto hangup = Clock::now();
  int gone = 0;
  int clean = 0;
  while (gone < doors && Since(hangup, Clock::now()) < 30) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) {
      ::usleep(10'000);
      continue;
    }
    for (Node& n : nodes) {
      if (n.pid != pid) continue;
      n.gone = true;
      n.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ++gone;
      if (n.exit_code == 0) ++clean;
    }
  }
  const double gone_s = Since(hangup, Clock::now());
  for (Node& n : nodes) {
    if (n.gone || n.pid <= 0) continue;
    ::kill(n.pid, SIGKILL);
    ::waitpid(n.pid, nullptr, 0);
  }
  const std::string log_faults = CheckLog(dir / "DoOR.LOG", doors);
  const Floor floor = MeasureFloor(doors, cpus, seconds);

  std::printf(
      "%d doors on %d processors (%d at the prompt, %d in a chat nobody types in; all placed "
      "after %.1f s), over %.1f s:\n",
      doors, cpu_count, prompting, chatting, settle_s, window_s);
  std::printf(
      "    CPU of all doors %.3f CPU-seconds a second (%.2f%% of the %d processors); PSS %.1f MB "
      "in all, %.0f kB a door\n",
      static_cast<double>(cpu_ns) / 1e9 / window_s,
      100.0 * static_cast<double>(cpu_ns) / 1e9 / window_s / std::max(cpu_count, 1), cpu_count,
      static_cast<double>(pss_kb) / 1024.0, static_cast<double>(pss_kb) / doors);
  std::printf(
      "    the limit, as many C programs on the same processors (half drawing the frames, half "
      "blocked in poll): %.3f CPU-seconds a second, PSS %.1f MB in all; the doors' CPU is %.1f "
      "times it\n",
      floor.cpu_per_s, static_cast<double>(floor.pss_kb) / 1024.0,
      static_cast<double>(cpu_ns) / 1e9 / window_s / floor.cpu_per_s);
  std::printf(
      "    prompt frames a second (goal 10): lowest %.2f, median %.2f; worst gap between frames "
      "%.0f ms (median of the doors' worst %.0f ms)\n",
      Percentile(rates, 0), Percentile(rates, 0.5), Percentile(gaps_ms, 1),
      Percentile(gaps_ms, 0.5));
  std::printf(
      "    after hang-up: %d of %d doors gone within %.1f s, %d with exit code 0; log: %s\n", gone,
      doors, gone_s, clean, log_faults.empty() ? "every line whole" : log_faults.c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A directory that cannot be made or copied is a failed run, said so.
  try {
    return Scale(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scale: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "scale: failed\n");
  }
  return 1;
}
