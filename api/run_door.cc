// RunDoor: wires a door to this Linux machine (host options, DOS paths,
// signals, the caller's line, the sysop's terminal), builds the emulated
// PC, starts the units and runs the door's main block through the exit
// chain.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/out_stream.h"
#include "base/numbers.h"
#include "base/session.h"
#include "door/input.h"
#include "door/log.h"
#include "door/startup.h"
#include "door/units.h"
#include "host/charset.h"
#include "host/cp437.h"
#include "host/dos_path.h"
#include "host/file_access.h"
#include "host/lines.h"
#include "host/monitor.h"
#include "host/options.h"
#include "host/real_world.h"
#include "host/screen_dump.h"
#include "host/screen_png.h"
#include "host/signals.h"
#include "host/trace.h"
#include "pc/machine.h"
#include "quilbo/door.h"
#include "quilbo/version.h"
#include "runtime/args.h"
#include "runtime/files.h"
#include "runtime/halt.h"
#include "runtime/report.h"

namespace {

host::RealWorld* the_world = nullptr;
// The program's name in front of its lines on standard error ("quilbo: "),
// and its name and version as --version gives them.
std::string the_prefix = "quilbo: ";
std::string the_name_and_version = "quilbo " QUILBO_VERSION_STRING;
host::Options the_options;
// Lines for standard error while the sysop's screen covers the terminal:
// written once it is given back, so that they stay readable there.
std::vector<std::string> held_lines;

// A line as standard error shows it: code page 437 as UTF-8, control
// characters visible.
std::string TerminalText(std::string_view line, std::string out) {
  for (const char c : line) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
    } else if (byte < 0x80) {
      out += c;
    } else {
      out += host::Cp437ToUtf8(byte);
    }
  }
  return out;
}

// True when descriptors a and b are the same file: the same terminal, or
// the same pipe, socket or file.
bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Set at the start: standard input and output are what a BBS gave the door
// for its caller (a socket, a pipe, a terminal made for the door), and no
// option says the terminal is the sysop's or names another line.
bool stdio_from_bbs = false;

bool StdioFromBbs(const host::Options& options) {
  if (options.line_given && options.line != "stdio") return false;
  if (options.screen_given && options.screen == "tty") return false;
  if (host::DoorArgumentsAskLocal(options.door_args)) return false;
  if (!host::UnfitForCaller(STDIN_FILENO).empty()) return false;
  return !::isatty(STDIN_FILENO) || host::TerminalMadeForProgram(STDIN_FILENO);
}

// Standard error reaches the caller: it is the caller's line, or the
// standard input or output the BBS gave the door for the call (ENiGMA½ and
// pty BBSes give the door one channel for all three).
bool StandardErrorReachesCaller() {
  if (the_world != nullptr && the_world->IsCallerLine(STDERR_FILENO)) return true;
  return stdio_from_bbs &&
         (SameFile(STDERR_FILENO, STDIN_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO));
}

// A report where the sysop finds it when standard error would show it to
// the caller: the system log (the session's log has it too, where the
// session is far enough to write it).
void ReportInSystemLog(std::string_view line) {
  static const bool opened = [] {
    // openlog keeps the pointer: the name lives as long as the program.
    static const std::string ident = the_prefix.substr(0, the_prefix.size() - 2);
    ::openlog(ident.c_str(), LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  ::syslog(LOG_ERR, "%s", TerminalText(line, "").c_str());
}

void WriteOnTerminal(std::string text) {
  if (the_world != nullptr && the_world->HasScreen()) {
    held_lines.push_back(std::move(text));
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Lines for the sysop on standard error, never on the caller's line.
void ReportOnTerminal(std::string_view line) {
  host::TraceNote("report", line);
  if (StandardErrorReachesCaller()) {
    ReportInSystemLog(line);
    return;
  }
  WriteOnTerminal(TerminalText(line, the_prefix));
}
void ShowOnTerminal(std::string_view line) {
  if (!StandardErrorReachesCaller()) WriteOnTerminal(TerminalText(line, ""));
}
// The kit's own screen text (its error box) for a sysop whose terminal did
// not show it on a sysop screen; its bells ring where standard error is a
// terminal.
void ShowUnlessOnScreen(std::string_view line) {
  if (StandardErrorReachesCaller() || (the_world != nullptr && the_world->HasScreen())) return;
  const bool bells = ::isatty(STDERR_FILENO) != 0;
  std::string text;
  std::string_view rest = line;
  while (!rest.empty()) {
    const std::size_t bell = rest.find('\a');
    text = TerminalText(rest.substr(0, bell), text);
    if (bell == std::string_view::npos) break;
    if (bells) text += '\a';
    rest.remove_prefix(bell + 1);
  }
  WriteOnTerminal(std::move(text));
}

void WriteHeldLines() {
  for (const std::string& line : held_lines) std::fprintf(stderr, "%s\n", line.c_str());
  held_lines.clear();
}

// Not while the log is being written: that line waits for the log's lock,
// and a second wait on it would hold up the end the report is about.
void ReportInLog(std::string_view line) {
  if (!LogLineBeingWritten()) WriteLogLine(line);
}

// A DOS path as the sysop looks for it: the Linux path it maps to, the
// drive mapping that made it, and why it could not be read.
std::string ExplainDosPath(std::string_view dos_path) {
  std::string host_path = runtime::HostPath(dos_path);
  if (!host_path.empty() && host_path.front() != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) host_path = std::string(cwd) + "/" + host_path;
  }
  std::string text = "tried " + host_path;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    std::string dir = "/";
    bool mapped = false;
    for (const auto& [letter, path] : the_options.drives) {
      if (letter == drive) {
        dir = path;
        mapped = true;
      }
    }
    text += std::string(" (") + drive + ": is " + dir +
            (mapped ? ", from --drive" : ", as no --drive maps it") + ")";
  }
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0) {
    text += std::string(": ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    text += ": not a regular file";
  } else if (::access(host_path.c_str(), R_OK) != 0) {
    text += std::string(": ") + std::strerror(errno);
  }
  return text;
}

// Why a file could not be used as the kit wanted: a missing one as above,
// one that is there with the reason, its owner and mode, and the user the
// door runs as.
std::string ExplainDosPathUse(std::string_view dos_path, runtime::PathUse use) {
  const std::string tried = runtime::HostPath(dos_path);
  struct stat st {};
  if (use != runtime::PathUse::kAppend && ::lstat(tried.c_str(), &st) != 0 && errno == ENOENT) {
    return ExplainDosPath(dos_path);
  }
  host::FileUse file_use = host::FileUse::kAppend;
  if (use == runtime::PathUse::kRead) file_use = host::FileUse::kRead;
  if (use == runtime::PathUse::kReadWrite) file_use = host::FileUse::kReadWrite;
  return host::DescribeFileUse(tried, runtime::LinuxPath(dos_path), file_use);
}

// The door upper-cases its options as DOS did, the /P path too. Its paths
// are matched on disk name by name whatever their case, but a name that is
// not there is tried, and shown, as the BBS wrote it: the /P value is put
// back in the case it was given.
runtime::PathMapper TypedCaseMapper(const std::vector<std::string>& door_args,
                                    const std::vector<std::pair<char, std::string>>& drives) {
  std::string typed;
  for (const std::string& arg : door_args) {
    if (arg.size() >= 2 && arg[0] == '/' && (arg[1] == 'P' || arg[1] == 'p')) typed = arg.substr(2);
  }
  std::string upper = typed;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return [typed, upper, drives](std::string_view dos_path) {
    const auto at_separator = [&upper](std::string_view path) {
      const char last = upper.back();
      return path.size() == upper.size() || last == '\\' || last == '/' ||
             path[upper.size()] == '\\' || path[upper.size()] == '/';
    };
    if (!upper.empty() && upper != typed && dos_path.starts_with(upper) && at_separator(dos_path)) {
      return host::MapDosPath(typed + std::string(dos_path.substr(upper.size())), drives);
    }
    return host::MapDosPath(dos_path, drives);
  };
}

std::unique_ptr<host::Line> CallerLine(std::unique_ptr<host::Line> line) {
  return host::WithCharset(std::move(line), the_options.charset);
}

// Why descriptor fd may not be the caller's line, or empty: it must be a
// socket, pipe or terminal, and never the sysop's own terminal, where the
// caller's bytes would go raw to the sysop's screen.
std::string UnfitLine(int fd) {
  std::string why = host::UnfitForCaller(fd);
  if (why.empty() && the_world != nullptr && the_world->IsSysopTerminal(fd)) {
    why = "is the sysop's terminal";
  }
  return why;
}

// With no --line, a remote session's caller is on standard input and
// output, whatever they are (a socket, a pipe pair, the pseudo-terminal a
// BBS runs its doors on).
void PlugInStandardIo() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (const std::string why = UnfitLine(fd); !why.empty()) {
      runtime::ReportToSysop(std::string("standard ") + (fd == STDIN_FILENO ? "input" : "output") +
                             " " + why + ": it cannot be the caller's line");
      return;
    }
  }
  host::Options stdio = the_options;
  stdio.line = "stdio";
  std::string error;
  std::unique_ptr<host::Line> line = host::OpenLine(stdio, error);
  if (line == nullptr) return;
  the_world->SetLine([&line] { return CallerLine(std::move(line)); });
}

// How long the session may wait for a key (0: for ever).
int idle_limit_s = 0;

void EndIdleSession() {
  runtime::ReportToSysop("No key for " + std::to_string(idle_limit_s) +
                         " seconds (--idle-limit): the session ends");
  runtime::Halt(0);
}

// The session has said whether a caller is on a line: the line and the
// sysop's screen that were left open are chosen now.
bool OnSessionKind(host::RealWorld& world, bool local) {
  world.SetSessionLocal(local);
  if (!local && !the_options.line_given && !world.LineHandedOver() && !world.HasCallerLine()) {
    PlugInStandardIo();
  }
  if (the_options.screen.empty() && host::ScreenForSession(local) == "tty" && !world.OpenScreen()) {
    ReportOnTerminal("no sysop screen: " + world.ScreenError());
  }
  // The log has it too, for the sysop who reads it later.
  if (!world.HasScreen() && !world.ScreenError().empty()) {
    ReportInLog("No sysop screen: " + world.ScreenError());
  }
  const int idle_s = host::IdleLimitFor(the_options, local, world.HasScreen());
  idle_limit_s = idle_s;
  if (local && !world.HasScreen()) {
    runtime::ReportToSysop(
        "A local session with no sysop screen: nobody can answer it (is the BBS set up to give "
        "the door its caller?)" +
        (idle_s > 0 ? "; it ends after " + std::to_string(idle_s) + " s without a key"
                    : std::string()));
  }
  world.SetIdleLimit(idle_s, EndIdleSession);
  host::TraceSessionKind(the_options, world, local);
  return local || world.HasCallerLine();
}

void OnStopSignal() {
  runtime::ReportToSysop("The door was stopped by " + host::SignalName(host::TerminateSignal()));
  runtime::Halt(0);
}

void OnHangup() {
  runtime::ReportToSysop("The terminal hung up (SIGHUP): the door ends");
  runtime::Halt(0);
}

void OnScreenLost() {
  runtime::ReportToSysop(
      "The sysop's terminal hung up (SIGHUP): the session goes on without a sysop screen");
}

// The end of the session's output, told on standard error and in the log
// when the caller did not take it all.
void ReportOutputNotTaken(host::RealWorld& world) {
  std::int64_t bound_ms = 0;
  const bool stopped_before = host::TerminateRequested();
  const std::size_t left = world.FinishOutput(bound_ms);
  // A stop signal that came during the wait ended it.
  if (!stopped_before && host::TerminateRequested()) {
    runtime::ReportToSysop("The door was stopped by " + host::SignalName(host::TerminateSignal()));
  }
  if (left == 0) return;
  const std::int64_t seconds = (bound_ms + 999) / 1000;
  runtime::ReportToSysop("The caller did not take the last " + std::to_string(left) +
                         " bytes within " + std::to_string(seconds) +
                         (seconds == 1 ? " second" : " seconds") +
                         "; the door ended without sending them");
}

bool EndsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png";
}

// The local screen as the program left it: a picture for a name ending in
// .png, else the text and attribute dump.
void WriteDump(const std::uint8_t* cells, const std::string& path) {
  if (EndsWithPng(path)) {
    std::string why;
    if (!host::WriteScreenPng(cells, path, why)) {
      ReportOnTerminal("cannot write the screen picture " + path + ": " + why);
    }
  } else if (!host::WriteScreenDump(cells, path)) {
    ReportOnTerminal("cannot write the screen dump " + path + ": " + std::strerror(errno));
  }
}

// The node the door's /N option names (the last one given, 1 without),
// read by the door's own rules, for the console socket's name before the
// door has read its command line itself.
int NodeOfDoorArguments(const std::vector<std::string>& args) {
  int node = 1;
  for (const std::string& arg : args) {
    if (arg.size() >= 2 && arg[0] == '/' && (arg[1] == 'N' || arg[1] == 'n')) {
      node = static_cast<std::uint8_t>(NumberOfValue(std::string_view(arg).substr(2)));
    }
  }
  return node;
}

// What quilbo-spy --list shows about this session.
host::NodeInfo SessionForWatchers() {
  host::NodeInfo info;
  // The caller is known once the drop file (or the local logon) has named
  // them; the time left counts from then.
  info.started = !DoorSession.UserFirstName.empty() || !DoorSession.UserLastName.empty();
  info.local = DoorSession.LocalMode;
  const runtime::Text255 name = UserDisplayName();
  info.name.assign(name.data(), name.size());
  if (info.started) info.time_left_minutes = TimeLeftMinutes();
  return info;
}

// What the console says about itself: something to fix goes to standard
// error and the log, a normal set-up (another door serves the node) to the
// log only.
void ReportConsole(const std::string& line, bool fault) {
  if (fault) {
    runtime::ReportToSysop(line);
  } else {
    ReportInLog(line);
  }
}

// The console for quilbo-spy, unless --monitor=none. A door that cannot
// serve it runs unwatched; one whose node another door serves takes it
// over when that one ends.
void ServeConsole(host::RealWorld& world, const host::Options& options) {
  if (options.monitor == "none") return;
  const int node = NodeOfDoorArguments(options.door_args);
  const std::string path =
      options.monitor.empty() ? host::MonitorSocketPath(node) : options.monitor;
  world.SetConsoleReportHandler(ReportConsole);
  world.ServeConsole(path, node, SessionForWatchers);
}

// The text in lines of at most width columns, broken at blanks.
std::string Wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t column = 0;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (word.empty()) continue;
    if (column > 0 && column + 1 + word.size() > width) {
      out += '\n';
      column = 0;
    } else if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out + '\n';
}

// The first paragraph of --help when the door gives none of its own.
std::string DefaultSummary(const quilbo::DoorProgram& door) {
  std::string text = "Runs " + std::string(door.title) + " for one caller";
  text += door.description.empty() ? "." : ": " + std::string(door.description) + ".";
  text +=
      " The door's own options (/L local logon, /N node, /P drop-file path, /M control-file "
      "suffix, /? their help screen, ...) pass through as they are.";
  return Wrapped(text, 72);
}

void PrintUsage(const std::string& name, const quilbo::DoorProgram& door) {
  const std::string summary =
      door.summary.empty() ? DefaultSummary(door) : std::string(door.summary);
  std::printf(
      "usage: %s [--option=value ...] [/door options]\n"
      "\n"
      "%s"
      "\n"
      "No host options are needed under a BBS: a remote session (the drop file\n"
      "names a port, or DOOR32.SYS a serial or telnet line) has its caller on\n"
      "the DOOR32.SYS handle, else on standard input and output (a socket, a\n"
      "pipe or a pseudo-terminal), and no sysop screen unless --screen=tty; a\n"
      "local session (/L, COM0:, DOOR32.SYS type 0) shows the terminal as the\n"
      "sysop's screen. With --line (other than none) a caller is on that line,\n"
      "even when the drop file says local, unless /L is given.\n"
      "\n"
      "A terminal on standard input that a BBS made for the door (its session is\n"
      "led by the door, or by a shell that started the door without job control)\n"
      "is the caller's line as well: there a drop file that says local (COM0:, a\n"
      "local rate, DOOR32.SYS type 0, whose handle is then not used) does not make\n"
      "a local session, unless /L, /H, /F or --screen=tty is given. A sysop's\n"
      "shell leads its own terminal's session: started from it, such a drop file\n"
      "makes a local session on that terminal.\n"
      "\n"
      "%s",
      name.c_str(), summary.c_str(), host::OptionsHelp().c_str());
}

// The base name of the program's path.
std::string ProgramName(int argc, char** argv) {
  std::string path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  return path.empty() ? "door" : path;
}

bool door_ran = false;

}  // namespace

namespace quilbo {

int RunDoor(int argc, char** argv, std::string_view title, std::string_view description,
            MainBlock main_block) {
  DoorProgram door;
  door.title = title;
  door.description = description;
  door.main_block = std::move(main_block);
  return RunDoor(argc, argv, door);
}

int RunDoor(int argc, char** argv, const DoorProgram& door) {
  const std::string name =
      door.program_name.empty() ? ProgramName(argc, argv) : std::string(door.program_name);
  the_prefix = name + ": ";
  the_name_and_version =
      name + " " +
      (door.version.empty() ? std::string(QUILBO_VERSION_STRING) : std::string(door.version));
  // The kit's state is the process's own: a second door in the same process
  // would find the first one's.
  if (door_ran || !door.main_block) {
    std::fprintf(stderr, "%s%s\n", the_prefix.c_str(),
                 door_ran ? "RunDoor runs one door a process, once" : "the door has no main block");
    return 2;
  }
  door_ran = true;

  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    stdio_from_bbs = StdioFromBbs(options);
    ReportOnTerminal(error);
    return 2;
  }
  if (options.help) {
    PrintUsage(name, door);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", the_name_and_version.c_str());
    return 0;
  }

  the_options = options;
  stdio_from_bbs = StdioFromBbs(options);
  std::string trace_failure;
  const std::unique_ptr<host::Trace> trace =
      host::OpenProgramTrace(options, the_name_and_version, argc, argv, trace_failure);
  const runtime::PathMapper mapper = TypedCaseMapper(options.door_args, options.drives);
  runtime::SetPathMapper([mapper](std::string_view dos_path) {
    std::string path = mapper(dos_path);
    host::TracePath(dos_path, path);
    return path;
  });
  runtime::SetPathExplainer(ExplainDosPath);
  runtime::SetPathUseExplainer(ExplainDosPathUse);
  runtime::SetTerminalReportSink(ReportOnTerminal);
  runtime::SetTerminalShowSink(ShowOnTerminal);
  runtime::SetUnlessOnScreenSink(ShowUnlessOnScreen);
  host::InstallSignalHandlers();

  // Without --line the line waits until the session says whether it has a
  // caller (OnSessionKind).
  std::unique_ptr<host::Line> line;
  if (options.line_given) {
    line = CallerLine(host::OpenLine(options, error));
    if (!line) {
      // A stop asked for while waiting for a caller is an end the sysop
      // decided, as in a session.
      if (host::TerminateRequested() || host::HangupSeen()) {
        const int sig = host::TerminateRequested() ? host::TerminateSignal() : SIGHUP;
        ReportOnTerminal("stopped by " + host::SignalName(sig) + " while waiting for a caller");
        return 0;
      }
      ReportOnTerminal(error);
      return 2;
    }
  }

  host::RealWorld world(options, std::move(line));
  if (!world.ScreenError().empty()) ReportOnTerminal("no sysop screen: " + world.ScreenError());
  world.SetTerminateHandler(OnStopSignal);
  world.SetHangupHandler(OnHangup);
  world.SetScreenLostHandler(OnScreenLost);
  world.SetSessionKindHandler([&world](bool local) { return OnSessionKind(world, local); });
  // Counting the lines of a huge tagline file has no wait in it: the read
  // itself takes up a signal to end.
  runtime::SetLongReadCheck([&world] { world.TakeUpTerminate(); });
  ServeConsole(world, options);
  the_world = &world;

  int code = 0;
  {
    pc::Machine machine(world, options.profile);
    pc::CurrentMachine current(machine);
    machine.SetObserver(trace.get());
    runtime::SetProgramArguments(options.door_args, argc > 0 ? argv[0] : "");
    StartUnits();
    runtime::SetLogReportSink(ReportInLog);
    code = runtime::RunProgram([&door, &trace_failure] {
      if (!trace_failure.empty()) runtime::ReportToSysop(trace_failure);
      DoorSession.ProgramTitle = door.title;
      DoorSession.ProgramDescription = door.description;
      DoorSession.DoorName = door.title;
      door.main_block();
      quilbo::FlushOutStream();
    });
    ReportOutputNotTaken(world);
    runtime::SetLogReportSink(nullptr);
    world.Shutdown();
    if (!options.screen_dump.empty()) WriteDump(machine.VideoMemory(), options.screen_dump);
  }
  the_world = nullptr;
  if (trace != nullptr) {
    trace->Close("end: exit code " + std::to_string(code));
    if (!trace->error().empty()) {
      ReportOnTerminal("the trace " + options.trace + " is cut short: " + trace->error());
    }
  }
  WriteHeldLines();
  runtime::SetTerminalReportSink(nullptr);
  runtime::SetTerminalShowSink(nullptr);
  runtime::SetUnlessOnScreenSink(nullptr);
  return code;
}

}  // namespace quilbo
