#include "host/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace host {

namespace {

// Accepts text only when the whole of it is a decimal number from lo to hi, both included. Empty
// text, spaces, a leading "+", trailing characters ("80x") and values too large for a long all
// fail, and out is then left as it was.
bool ParseNumber(std::string_view text, long lo, long hi, long& out) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo ||
      value > hi) {
    return false;
  }
  out = value;
  return true;
}

bool ParsePort(std::string_view text, int& port) {
  long value = 0;
  if (!ParseNumber(text, 1, 65535, value)) return false;
  port = static_cast<int>(value);
  return true;
}

// Checks the form of a --line value without opening anything: a descriptor need not be open, nor a
// device exist. The kind ends at the first colon, so "tcp:[::1]:23" leaves "[::1]:23" for the
// address parser. The parsed parts are thrown away here.
bool ValidLine(std::string_view line) {
  if (line == "stdio" || line == "none") return true;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = line.substr(0, colon);
  const std::string_view rest = line.substr(colon + 1);
  std::string host;
  int number = 0;
  if (kind == "fd") return ParseDescriptor(rest, number);
  if (kind == "tcp") return ParseHostPort(rest, host, number);
  if (kind == "listen") return ParseListenAddress(rest, host, number);
  if (kind == "tty") return !rest.empty();
  return false;
}

// stat() follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined counts as no directory.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The terminal device a descriptor is, or 0 when it is not a terminal.
dev_t TerminalOf(int fd) {
  struct stat st {};
  if (!::isatty(fd) || ::fstat(fd, &st) != 0) return 0;
  return st.st_rdev;
}

// The device number of this process's controlling terminal, or 0. (A
// descriptor opened through /dev/tty reports /dev/tty's own number, so the
// kernel's record in /proc is what tells which terminal it is.)
dev_t ControllingTerminal() {
  std::FILE* f = std::fopen("/proc/self/stat", "r");
  if (f == nullptr) return 0;
  char buffer[1024];
  // One byte is held back for the terminating zero that the string functions below need.
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // pid (comm) state ppid pgrp session tty_nr ...; comm may hold spaces.
  const char* p = std::strrchr(buffer, ')');
  if (p == nullptr) return 0;
  char state = 0;
  long ppid = 0, pgrp = 0, session = 0;
  unsigned long tty_nr = 0;
  // Scanning starts after the last ")", since the command name may itself hold parentheses. The
  // three fields between state and tty_nr are read only to get past them.
  if (std::sscanf(p + 1, " %c %ld %ld %ld %lu", &state, &ppid, &pgrp, &session, &tty_nr) != 5) {
    return 0;
  }
  // The kernel packs the major number in bits 8 to 19 and splits the minor over bits 0 to 7 and 20
  // upwards. So 34819 (0x8803) gives major 136, minor 3, which is /dev/pts/3. Repacking with
  // makedev makes it comparable with st_rdev.
  const unsigned major = static_cast<unsigned>((tty_nr >> 8) & 0xFFF);
  const unsigned minor = static_cast<unsigned>((tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00));
  return tty_nr == 0 ? 0 : makedev(major, minor);
}

// What a handler gets to work on. The references lead to ParseOptions' working copy and to the
// caller's error string; the views point into argv. A handler that returns false must have set
// error, because ParseOptions returns at once without adding a message.
struct OptionContext {
  Options& options;
  std::string& error;
  std::string_view name;   // "--drive"
  std::string_view value;  // after "="
  bool has_value;

  bool Fail(const std::string& message) {
    error = message;
    return false;
  }
  // Returns false like Fail, so a handler can reject a value in one return statement.
  bool BadValue(std::string_view expected) {
    return Fail(std::string(name) + ": bad value '" + std::string(value) + "' (expected " +
                std::string(expected) + ")");
  }
};

using OptionHandler = bool (*)(OptionContext&);

// One row of the option table. Lines after the first in help carry their own alignment;
// OptionsHelp adds the common indent.
struct OptionSpec {
  std::string_view name;
  bool takes_value;
  OptionHandler handler;
  std::string_view help;
};

bool OnScreen(OptionContext& c) {
  if (c.value != "tty" && c.value != "none") return c.BadValue("tty or none");
  c.options.screen = c.value;
  c.options.screen_given = true;
  return true;
}

bool OnScreenDump(OptionContext& c) {
  if (c.value.empty()) return c.BadValue("a file name");
  c.options.screen_dump = c.value;
  return true;
}

// "c:/bbs" is stored as 'C' and "/bbs"; "C:" alone is too short. Each use adds an entry, where
// repeating most other options replaces the earlier value. The casts matter: the character
// functions are undefined for negative char values.
bool OnDrive(OptionContext& c) {
  const std::string_view v = c.value;
  if (v.size() < 3 || !std::isalpha(static_cast<unsigned char>(v[0])) || v[1] != ':') {
    return c.BadValue("L:DIR");
  }
  const std::string dir(v.substr(2));
  if (!IsDirectory(dir)) return c.Fail(std::string(c.name) + ": '" + dir + "' is not a directory");
  c.options.drives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))),
                                dir);
  return true;
}

// The profile parser gets the error string itself, so its own message reaches the user rather than
// the one BadValue builds.
bool OnMachine(OptionContext& c) { return pc::ParseProfile(c.value, c.options.profile, c.error); }

bool OnLine(OptionContext& c) {
  if (!ValidLine(c.value)) {
    return c.BadValue("stdio, fd:N, tcp:HOST:PORT, listen:[HOST:]PORT, tty:DEVICE or none");
  }
  c.options.line = c.value;
  c.options.line_given = true;
  return true;
}

bool OnTelnet(OptionContext& c) {
  c.options.telnet = true;
  return true;
}

bool OnCharset(OptionContext& c) {
  if (c.value != "cp437" && c.value != "utf8") return c.BadValue("cp437 or utf8");
  c.options.charset = c.value;
  return true;
}

// The lower bound of 0 keeps -1 out of reach of the command line, as that value means "not given"
// to IdleLimitFor.
bool OnIdleLimit(OptionContext& c) {
  long seconds = 0;
  if (!ParseNumber(c.value, 0, 7 * 24 * 3600, seconds)) return c.BadValue("0 to 604800 seconds");
  c.options.idle_limit_s = static_cast<int>(seconds);
  return true;
}

bool OnMonitor(OptionContext& c) {
  if (c.value.empty()) return c.BadValue("a socket path or none");
  c.options.monitor = c.value;
  return true;
}

bool OnTrace(OptionContext& c) {
  if (c.value.empty()) return c.BadValue("a file name");
  c.options.trace = c.value;
  return true;
}

bool OnHelp(OptionContext& c) {
  c.options.help = true;
  return true;
}

bool OnVersion(OptionContext& c) {
  c.options.version = true;
  return true;
}

constexpr OptionSpec kOptions[] = {
    {"--screen", true, OnScreen,
     "--screen=tty|none        the sysop's screen (default: with --line, tty when\n"
     "                         there is a terminal for the sysop other than the\n"
     "                         caller's line; without, tty for a local session\n"
     "                         and none for a remote one)"},
    {"--screen-dump", true, OnScreenDump,
     "--screen-dump=FILE       write the local screen to FILE at exit (default: no)"},
    {"--drive", true, OnDrive,
     "--drive=L:DIR            DOS drive L: is the directory DIR; repeatable\n"
     "                         (default: every drive is /)"},
    {"--machine", true, OnMachine,
     "--machine=KEY=VALUE,...  the emulated PC: dos=, true-dos=, multitasker=,\n"
     "                         desqview=, video=, int14=, fossil-id=, digi-name=,\n"
     "                         digi-adapter= (default: DOS 6.22, VGA, FOSSIL)"},
    {"--line", true, OnLine,
     "--line=LINE              the caller's line: stdio, fd:N, tcp:HOST:PORT,\n"
     "                         listen:[HOST:]PORT, tty:DEVICE or none; a caller is\n"
     "                         on it, even when the drop file says local (unless\n"
     "                         /L). Default: a remote session's caller is on the\n"
     "                         DOOR32.SYS handle, else on standard input and output\n"
     "                         (socket, pipe or terminal); a local one has none"},
    {"--telnet", false, OnTelnet,
     "--telnet                 speak telnet on the line (default: off)"},
    {"--charset", true, OnCharset,
     "--charset=cp437|utf8     characters sent to the caller (default: cp437)"},
    {"--idle-limit", true, OnIdleLimit,
     "--idle-limit=SECONDS     end a session that waits this long for a key; 0:\n"
     "                         never (default: 120 for a local session with no\n"
     "                         sysop screen, else never)"},
    {"--monitor", true, OnMonitor,
     "--monitor=PATH|none      the sysop's console socket for quilbo-spy (default:\n"
     "                         node<N>.sock in $XDG_RUNTIME_DIR/quilbo/, else in\n"
     "                         /tmp/quilbo-<uid>/)"},
    {"--trace", true, OnTrace,
     "--trace=FILE             write a trace a sysop can send to FILE: start-up\n"
     "                         decisions, every byte to and from the caller, carrier,\n"
     "                         INT 14h calls and UART registers; at most 8 MiB, the\n"
     "                         beginning and the latest part (default: no trace)"},
    {"--help", false, OnHelp, "--help, -h               show this help and exit"},
    {"--version", false, OnVersion, "--version                show the version and exit"},
};

}  // namespace

bool ParseDescriptor(std::string_view text, int& fd) {
  long value = 0;
  if (!ParseNumber(text, 0, 1 << 20, value)) return false;
  fd = static_cast<int>(value);
  return true;
}

// Splits at the last colon, or after the "]" of a bracketed address: "[::1]:23" gives "::1" and
// 23. Neither output is changed on failure.
bool ParseHostPort(std::string_view text, std::string& host, int& port) {
  std::string_view host_part;
  std::string_view port_part;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host_part = text.substr(1, close - 1);
    port_part = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host_part = text.substr(0, colon);
    port_part = text.substr(colon + 1);
    // An IPv6 address without brackets is refused, since "::1:23" could be an address alone or an
    // address with a port.
    if (host_part.find(':') != std::string_view::npos) return false;
  }
  if (host_part.empty() || !ParsePort(port_part, port)) return false;
  host = std::string(host_part);
  return true;
}

bool ParseListenAddress(std::string_view text, std::string& host, int& port) {
  // A bare port is tried first. It cannot be mistaken for HOST:PORT, which needs a colon; ":2323"
  // fails both ways because its host is empty.
  if (ParsePort(text, port)) {
    host.clear();
    return true;
  }
  return ParseHostPort(text, host, port);
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  Options parsed = options;
  bool host_options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // -h is what anyone tries first; the door itself has no use for it.
    if (!host_options_end && arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (host_options_end || arg.size() < 3 || arg.substr(0, 2) != "--") {
      // "--" and "-x" belong to the door as much as "/N2" does, except
      // that a lone "--" ends the host options.
      if (!host_options_end && arg == "--") {
        host_options_end = true;
        continue;
      }
      parsed.door_args.emplace_back(arg);
      continue;
    }
    const std::size_t eq = arg.find('=');
    OptionContext c{parsed, error, arg.substr(0, eq),
                    eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1),
                    eq != std::string_view::npos};
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : kOptions) {
      if (s.name == c.name) spec = &s;
    }
    if (spec == nullptr) {
      error = "unknown option " + std::string(c.name);
      return false;
    }
    if (spec->takes_value && !c.has_value) {
      error = std::string(c.name) + ": needs a value (" + std::string(c.name) + "=...)";
      return false;
    }
    if (!spec->takes_value && c.has_value) {
      error = std::string(c.name) + ": takes no value";
      return false;
    }
    if (!spec->handler(c)) return false;
  }
  // The sysop's screen is decided now where the options say what the
  // session is (a line, or the door's own options for a local session or
  // its help screen), so that the door's start-up texts show on it; else
  // once the session says whether it has a caller.
  if (!parsed.screen_given) {
    if (parsed.line_given) {
      parsed.screen = DefaultScreen(parsed.line);
    } else if (DoorArgumentsAskLocal(parsed.door_args)) {
      parsed.screen = DefaultScreen("none");
    } else {
      parsed.screen.clear();
    }
  }
  options = std::move(parsed);
  return true;
}

std::string OptionsHelp() {
  std::string text = "Host options:\n";
  for (const OptionSpec& s : kOptions) {
    text += "  ";
    for (char ch : s.help) {
      text += ch;
      if (ch == '\n') text += "  ";
    }
    text += '\n';
  }
  text += "Every other argument is passed to the door.\n";
  return text;
}

std::string DefaultScreen(const std::string& line) {
  // Opening /dev/tty fails when the process has no controlling terminal, which settles the
  // question at once.
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return "none";
  // A door started in the background of a shell must not take the
  // terminal (it would be stopped the moment it tried).
  const bool foreground = ::tcgetpgrp(tty) == ::getpgrp();
  ::close(tty);
  if (!foreground) return "none";
  const dev_t sysop = ControllingTerminal();
  if (sysop == 0) return "none";
  // No line given is standard input and output when standard input is not
  // a terminal, else no line at all (see OpenLine).
  const bool stdio = line == "stdio" || (line.empty() && !::isatty(STDIN_FILENO));
  if (stdio) {
    // Either end is enough: with input from a pipe but output on the sysop's terminal, a screen
    // there would mix with the caller's output.
    if (TerminalOf(STDIN_FILENO) == sysop || TerminalOf(STDOUT_FILENO) == sysop) return "none";
  } else if (line.rfind("fd:", 0) == 0) {
    int fd = 0;
    if (ParseDescriptor(std::string_view(line).substr(3), fd) && TerminalOf(fd) == sysop) {
      return "none";
    }
  } else if (line.rfind("tty:", 0) == 0) {
    // /dev/tty names the controlling terminal itself, whatever it is.
    const std::string device = line.substr(4);
    // Comparing device numbers rather than names also catches a symbolic link or a second name for
    // the sysop's terminal. Lines of the other kinds, such as tcp or none, match no branch and end
    // as "tty".
    struct stat st {};
    if (device == "/dev/tty" ||
        (::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == sysop)) {
      return "none";
    }
  }
  return "tty";
}

// Passing "none" skips the comparisons with a caller's line, leaving only the tests for a
// controlling terminal and the foreground.
std::string ScreenForSession(bool local) { return local ? DefaultScreen("none") : "none"; }

// A given limit wins, and that includes 0, so --idle-limit=0 lifts the limit even from an
// unattended local session. Only a negative value reaches the default.
int IdleLimitFor(const Options& options, bool local, bool has_screen) {
  if (options.idle_limit_s >= 0) return options.idle_limit_s;
  return local && !has_screen ? kUnattendedIdleLimitS : 0;
}

bool TerminalMadeForProgram(int fd) {
  if (!::isatty(fd)) return false;
  // The session of the terminal, when it is this process's controlling
  // terminal (else an error): led by this process, or by the shell that
  // started it in its own process group, as a shell without job control
  // does. A sysop's interactive shell gives every job a group of its own.
  const pid_t session = ::tcgetsid(fd);
  return session > 0 && session == ::getpgrp();
}

bool DoorArgumentsAskLocal(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg[0] != '/') continue;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    if (letter == 'L' || letter == 'H' || letter == 'F' || letter == '?') return true;
  }
  return false;
}

bool IsControllingTerminal(int fd) {
  // A socket or pipe (most callers' lines) is no terminal at all: the
  // kernel's record need not be read for it.
  const dev_t terminal = TerminalOf(fd);
  if (terminal == 0) return false;
  const dev_t sysop = ControllingTerminal();
  // A descriptor opened through /dev/tty (as the sysop's screen is) is the
  // controlling terminal whatever its number says.
  return sysop != 0 && (terminal == sysop || terminal == makedev(5, 0));
}

}  // namespace host
