// Start-up to the first byte on the line: the quilbo binary next to this
// benchmark (or the one named by QUILBO_BIN or the first argument) is
// started by a BBS for a remote caller, its standard input and output one
// end of a socket pair, in a copy of the demo directory with a DOOR.SYS;
// the time from fork to the first byte the caller reads. Beside it, in the
// same run and started the same way, a static C program that writes one
// byte (one_byte, built next to this benchmark): the limit. Two more
// starts show where that time goes before the door's own work: the same
// C program linked to the shared C library (one_byte_dynamic), as the
// door is, and the door's binary up to its first output when it is only
// asked its version (--version). Medians of kRuns starts each, taken in
// turns so that the machine's noise falls on all alike. Every start gets a
// runtime directory (XDG_RUNTIME_DIR) of this run's own, so that the
// door's console socket never meets another door's.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/door_harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 41;

fs::path BenchDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string FindQuilbo(int argc, char** argv) {
  if (argc > 1 && argv[1][0] != '-') return argv[1];
  if (const char* env = std::getenv("QUILBO_BIN")) return env;
  return (BenchDir().parent_path() / "quilbo").string();
}

fs::path DoorDirectory(const fs::path& doorctl) {
  std::string templ = (fs::temp_directory_path() / "quilbo-startup-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return {};
  fs::path dir = templ;
  fs::copy(fs::path(QUILBO_SOURCE_DIR) / "demo", dir, fs::copy_options::recursive);
  fs::remove(dir / "Door.Ctl");
  const std::string init = "'" + doorctl.string() + "' init '" + (dir / "Door.Ctl").string() +
                           "' --sysop='Sally Sysop' --bbs='Bench Pit' --kind=door.sys >/dev/null";
  if (std::system(init.c_str()) != 0) return {};
  std::ofstream(dir / "DOOR.SYS", std::ios::binary)
      << testing_support::DoorSysFile("Bench Caller", "GR", "10", "30");
  fs::create_directory(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  return dir;
}

// Starts argv in dir with one end of a socket pair as its standard input
// and output; answers the microseconds from fork to the first byte read on
// the other end, or -1.
double FirstByteUs(const fs::path& dir, const std::vector<std::string>& args) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pair[1], 0);
    ::dup2(pair[1], 1);
    ::close(pair[0]);
    ::close(pair[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pair[1]);
  double us = -1;
  pollfd p{pair[0], POLLIN, 0};
  char byte = 0;
  if (pid > 0 && ::poll(&p, 1, 10'000) == 1 && ::read(pair[0], &byte, 1) == 1) {
    us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  // Hanging up ends the door as loss of carrier would; what is left is
  // ended here.
  ::close(pair[0]);
  if (pid > 0) {
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10'000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  return us;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string quilbo = FindQuilbo(argc, argv);
  const fs::path doorctl = fs::path(quilbo).parent_path() / "doorctl";
  const std::string one_byte = (BenchDir() / "one_byte").string();
  const std::string one_byte_dynamic = (BenchDir() / "one_byte_dynamic").string();
  if (::access(quilbo.c_str(), X_OK) != 0 || ::access(one_byte.c_str(), X_OK) != 0 ||
      ::access(one_byte_dynamic.c_str(), X_OK) != 0) {
    std::printf("start-up: needs %s, %s and %s\n", quilbo.c_str(), one_byte.c_str(),
                one_byte_dynamic.c_str());
    return 0;
  }
  const fs::path dir = DoorDirectory(doorctl);
  if (dir.empty()) {
    std::printf("start-up: could not make a door directory with %s\n", doorctl.c_str());
    return 1;
  }
  std::vector<double> door_us;
  std::vector<double> plain_us;
  std::vector<double> dynamic_us;
  std::vector<double> version_us;
  for (int i = 0; i < kRuns; ++i) {
    door_us.push_back(FirstByteUs(dir, {quilbo, "--line=stdio", "/N1"}));
    plain_us.push_back(FirstByteUs(dir, {one_byte}));
    dynamic_us.push_back(FirstByteUs(dir, {one_byte_dynamic}));
    version_us.push_back(FirstByteUs(dir, {quilbo, "--version"}));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  auto some_failed = [](const std::vector<double>& us) {
    return std::count(us.begin(), us.end(), -1.0) > 0;
  };
  if (some_failed(door_us) || some_failed(version_us)) {
    std::printf("start-up: the door sent nothing in some runs\n");
    return 1;
  }
  if (some_failed(plain_us) || some_failed(dynamic_us)) {
    std::printf("start-up: a one-byte program sent nothing in some runs\n");
    return 1;
  }
  const double door = Median(door_us);
  const double plain = Median(plain_us);
  std::printf(
      "start-up to the first byte on the line (median of %d): door %.2f ms; static C program "
      "writing one byte %.2f ms; ratio %.2f (goal <= 1.8)\n",
      kRuns, door / 1000, plain / 1000, door / plain);
  const double dynamic = Median(dynamic_us);
  const double version = Median(version_us);
  std::printf(
      "    before the door's own work: the C program linked to the shared C library %.2f ms "
      "(ratio %.2f); the door's binary to its --version line %.2f ms (ratio %.2f)\n",
      dynamic / 1000, dynamic / plain, version / 1000, version / plain);
  return 0;
}
