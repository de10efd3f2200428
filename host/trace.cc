/*
 * Turns port accesses, INT 14h calls, caller bytes and start-up decisions into timed text lines in
 * a file of bounded size. Port and INT 14h lines are built in text_ and pass through Repeatable,
 * which folds loops into counts; bytes gather in bytes_ until EndBytes; other events go through
 * Event, which closes both first. These paths meet in Write, which appends to out_ and counts the
 * line towards the head or the tail. Flush moves out_ to the file, and CutTail rewrites the tail
 * in place once it is too long. File offsets come from these counters, so whatever is written must
 * be counted exactly.
 */
#include "host/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/options.h"
#include "host/real_world.h"

namespace host {

namespace {

// Not an owner: the trace belongs to whoever holds the pointer from OpenProgramTrace, and
// Trace::Close clears this one so that it never outlasts the trace.
Trace* g_program_trace = nullptr;

// Byte closes a line at this many bytes, and EndBytes pads a shorter one to the same width.
constexpr std::size_t kBytesPerLine = 16;
// The bytes of one bytes line went within this long of its first.
constexpr std::int64_t kBytesLineUs = 1000;
// Written to the file once this much is held.
constexpr std::size_t kFlushBytes = 64u << 10;
// A note longer than this is cut: no line can push the file past its limit.
constexpr std::size_t kLongestNote = 1024;

// Index 0 is COM1. dlab_ uses the same index, and AppendPortName prints it plus one.
constexpr std::uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kLcr = 3;
constexpr std::uint8_t kLcrDlab = 0b1000'0000;

// A steady clock, so setting the host's time of day cannot make the trace's times jump or run
// backwards.
std::int64_t MonotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Highest digit first; bits above the digits asked for are dropped. With 3 digits, 0x3FD is taken
// at shifts 8, 4 and 0 and gives "3FD".
void AppendHex(std::string& out, unsigned value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

// Seconds and microseconds, the seconds right-aligned in width.
void AppendSeconds(std::string& out, std::int64_t us, std::size_t width) {
  // Filled from its end backwards, as the digits come out lowest first. us must not be negative,
  // since both parts are converted to unsigned. 4217 with width 6 gives five spaces and
  // "0.004217".
  char text[32];
  char* p = std::end(text);
  auto micro = static_cast<std::uint32_t>(us % 1'000'000);
  // Six digits whatever the value, leading zeros included: TimeOfLine relies on this when it reads
  // the fraction back as whole microseconds.
  for (int i = 0; i < 6; ++i, micro /= 10) *--p = static_cast<char>('0' + micro % 10);
  *--p = '.';
  // Width counts the seconds' digits alone, so the points of the lines stand under each other.
  const char* const point = p;
  auto seconds = static_cast<std::uint64_t>(us / 1'000'000);
  do {
    *--p = static_cast<char>('0' + seconds % 10);
    seconds /= 10;
  } while (seconds != 0);
  while (static_cast<std::size_t>(point - p) < width) *--p = ' ';
  out.append(p, std::end(text));
}

// For times inside a sentence: no padding, so 1500000 gives "1.500000".
std::string Seconds(std::int64_t us) {
  std::string text;
  AppendSeconds(text, us, 0);
  return text;
}

// The time at the start of a line of the trace.
std::int64_t TimeOfLine(std::string_view line) {
  // The reverse of AppendSeconds, used by CutTail on lines read back from the file. "0.004217"
  // gives 0 * 1000000 + 4217. A line without a leading number gives 0.
  std::int64_t seconds = 0;
  std::int64_t micro = 0;
  std::size_t i = line.find_first_not_of(' ');
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    seconds = seconds * 10 + (line[i] - '0');
  if (i < line.size() && line[i] == '.') ++i;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    micro = micro * 10 + (line[i] - '0');
  return seconds * 1'000'000 + micro;
}

// What function AH asks of the resident driver, or empty.
std::string_view Int14Function(pc::Int14Driver driver, std::uint8_t ah) {
  // The same AH means different things to different drivers: 04h is "initialise" to one and
  // "extended initialise" to another. An empty name makes Int14Called print the number alone.
  switch (driver) {
    case pc::Int14Driver::kFossil:
      switch (ah) {
        case 0x00: return "set rate";
        case 0x01: return "transmit";
        case 0x02: return "receive";
        case 0x03: return "status";
        case 0x04: return "initialise";
        case 0x05: return "deinitialise";
        case 0x06: return "DTR";
        case 0x08: return "flush output";
        case 0x09: return "purge output";
        case 0x0A: return "purge input";
        case 0x0B: return "transmit, no wait";
        case 0x0C: return "peek";
        case 0x1B: return "driver information";
        default: return "";
      }
    case pc::Int14Driver::kDigi:
      switch (ah) {
        case 0x01: return "send";
        case 0x02: return "receive";
        case 0x03: return "status";
        case 0x04: return "extended initialise";
        case 0x05: return "modem control";
        case 0x06: return "describe";
        case 0x0C: return "open port";
        case 0x11: return "flush";
        default: return "";
      }
    case pc::Int14Driver::kNone:
      switch (ah) {
        case 0x00: return "initialise (no driver)";
        case 0x01: return "send (no driver)";
        case 0x02: return "receive (no driver)";
        case 0x03: return "status (no driver)";
        default: return "(no driver)";
      }
  }
  return "";
}

}  // namespace

Trace* ProgramTrace() { return g_program_trace; }
void SetProgramTrace(Trace* trace) { g_program_trace = trace; }

std::unique_ptr<Trace> OpenProgramTrace(const Options& options, std::string_view program, int argc,
                                        char** argv, std::string& failure) {
  // No trace asked for is not a failure: failure stays as it was, so the caller can tell the two
  // null results apart.
  if (options.trace.empty()) return nullptr;
  std::string why;
  std::unique_ptr<Trace> trace = Trace::Open(options.trace, why);
  if (trace == nullptr) {
    failure = "Cannot write the trace " + options.trace + ": " + why + "; the door runs without it";
    return nullptr;
  }
  std::string command(program);
  // Starts at 1 because program stands in for argv[0]. Note cuts the joined text if it is too
  // long.
  for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
  trace->Note("start", command);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) != nullptr) trace->Note("start", std::string("in ") + cwd);
  trace->SetInt14Driver(options.profile.int14);
  // From here TraceNote and TracePath reach this trace. The caller must keep the returned pointer
  // for as long as it wants notes: destroying it closes the file and unregisters it.
  SetProgramTrace(trace.get());
  return trace;
}

void TracePath(std::string_view dos_path, const std::string& host_path) {
  // Checked first so that without a trace no stat is made.
  if (ProgramTrace() == nullptr) return;
  struct stat st {};
  const bool there = ::stat(host_path.c_str(), &st) == 0;
  TraceNote("file", std::string(dos_path) + " is " + host_path + ": " +
                        (there ? (S_ISREG(st.st_mode) ? "there" : "there, not a file")
                               : std::string(std::strerror(errno))));
}

void TraceSessionKind(const Options& options, RealWorld& world, bool local) {
  if (ProgramTrace() == nullptr) return;
  TraceNote("session", local ? "local: no caller on a line" : "remote: a caller on a line");
  std::string line;
  // The first condition that holds is given as the reason, so the order is one of precedence:
  // --line outranks a handed-over handle, and a local session is reported as having no line before
  // standard input is considered.
  if (options.line_given) {
    line = options.line + ": named by --line";
  } else if (world.LineHandedOver()) {
    line = "the DOOR32.SYS handle";
  } else if (local) {
    line = "none: a local session";
  } else if (world.HasCallerLine() && world.CallerLineNamed()) {
    line = "stdio: standard input is a terminal made for the door, which carries the caller";
  } else if (world.HasCallerLine()) {
    line = "stdio: a remote session without --line has its caller on standard input and output";
  } else {
    line = "none: standard input and output cannot be the caller's line";
  }
  TraceNote("line", line);
  std::string screen = world.HasScreen() ? "tty, shown" : "none";
  // What the screen is comes from the world; this chain only adds why, an explicit --screen before
  // the defaults.
  if (options.screen_given) {
    screen += ": --screen=" + options.screen;
  } else if (options.line_given) {
    screen += ": for --line, tty when a terminal other than the caller's is the sysop's";
  } else if (local) {
    screen += ": a local session shows the sysop's terminal when it has one in the foreground";
  } else {
    screen += ": a remote session has no sysop screen unless --screen=tty";
  }
  if (!world.HasScreen() && !world.ScreenError().empty()) screen += "; " + world.ScreenError();
  TraceNote("screen", screen);
}

std::unique_ptr<Trace> Trace::Open(const std::string& path, std::string& why, Clock now_us,
                                   std::size_t limit_bytes) {
  // Read access is needed too, as CutTail reads the tail back. There is no O_TRUNC: the file is
  // emptied below, once it is known to be a regular one.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  // Only a file keeps its beginning while its end is cut; and a terminal or
  // a descriptor's name (/dev/stdout) may be the caller's line.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    // Taken before the close, which may change errno.
    why = S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file";
    ::close(fd);
    return nullptr;
  }
  // A file that was there keeps no wider access than a new one gets.
  if (st.st_uid == ::geteuid()) ::fchmod(fd, 0600);
  if (!now_us) now_us = MonotonicUs;
  std::unique_ptr<Trace> trace(new Trace(fd, std::move(now_us), limit_bytes));
  const std::time_t wall = std::time(nullptr);
  std::tm local{};
  char when[64] = "?";
  if (::localtime_r(&wall, &local) != nullptr) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &local);
  }
  // Put into out_ directly, without a time, so Write has not counted it.
  trace->out_ = std::string("# Quilbo trace, begun ") + when + " by process " +
                std::to_string(::getpid()) +
                "\n# seconds since then, what, and what of it; bytes to the caller (out) and from "
                "the caller (in) in hexadecimal with their text\n";
  // CutTail uses head_bytes_ as the file offset where the tail begins; leaving the heading out
  // would make it overwrite the last lines of the head.
  trace->head_bytes_ = trace->out_.size();
  return trace;
}

Trace::Trace(int fd, Clock now_us, std::size_t limit_bytes) : fd_(fd), now_us_(std::move(now_us)) {
  // Read through the member, as the parameter has been moved from. This reading is the zero of the
  // trace's times.
  origin_us_ = now_us_();
  // A smaller limit is raised to 16 KiB. That gives a head of 4096, a reserve of 2048, a tail of
  // 10240 and 5120 kept by a cut.
  limit_bytes = std::max<std::size_t>(limit_bytes, 16u << 10);
  head_limit_ = limit_bytes / 4;
  // Room for overshoot: the line that crosses head_limit_ stays whole in the head, and the one
  // that crosses tail_limit_ is written to the file before the cut.
  const std::size_t reserve = std::min<std::size_t>(limit_bytes / 8, 4096);
  tail_limit_ = limit_bytes - head_limit_ - reserve;
  // A cut drops about half the tail, so the next one comes only after that much has been written
  // again, not at every line.
  tail_keep_ = tail_limit_ / 2;
}

Trace::~Trace() { Close("end of the trace"); }

std::int64_t Trace::Now() const { return now_us_() - origin_us_; }

void Trace::Note(std::string_view topic, std::string_view text) {
  Event(topic, text.substr(0, kLongestNote));
}

void Trace::Close(std::string_view last) {
  // Makes the destructor's call harmless after an explicit Close.
  if (closed_) return;
  // Before closed_ is set, because Write drops lines from then on. Event also writes out an open
  // bytes line and an open repeat.
  Event("trace", last);
  closed_ = true;
  Flush();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (g_program_trace == this) g_program_trace = nullptr;
}

// --- Events ------------------------------------------------------------------

void Trace::PortRead(std::uint16_t port, std::uint8_t value) {
  // Repeatable lines carry their topic inside text_, padded to the 8 columns Write gives a topic,
  // so that whole lines can be compared for repeats. The time is not part of the text, or no two
  // would match.
  text_.assign("port    ");
  AppendPortName(port, false);
  text_ += " -> ";
  AppendHex(text_, value, 2);
  // What LCR reads is what the latch bit is.
  for (int i = 0; i < 4; ++i) {
    if (port == kComBase[i] + kLcr) dlab_[i] = (value & kLcrDlab) != 0;
  }
  Repeatable();
}

void Trace::PortWritten(std::uint16_t port, std::uint8_t value) {
  text_.assign("port    ");
  AppendPortName(port, true);
  text_ += " <- ";
  AppendHex(text_, value, 2);
  // After the name is made, so the new latch bit counts from the next access: writing 83h to 3FBh
  // makes later lines for 3F8h and 3F9h read DLL and DLM.
  for (int i = 0; i < 4; ++i) {
    if (port == kComBase[i] + kLcr) dlab_[i] = (value & kLcrDlab) != 0;
  }
  Repeatable();
}

void Trace::Int14Called(const pc::Registers& entry, const pc::Registers& result) {
  text_.assign("int14   AH=");
  AppendHex(text_, entry.ah(), 2);
  const std::string_view name = Int14Function(driver_, entry.ah());
  if (!name.empty()) (text_ += ' ') += name;
  const auto reg = [this](std::string_view label, std::uint16_t value) {
    text_ += label;
    AppendHex(text_, value, 4);
  };
  reg(": AX=", entry.ax);
  reg(" BX=", entry.bx);
  reg(" CX=", entry.cx);
  reg(" DX=", entry.dx);
  text_ += " ->";
  // Marks where the results begin, so that a call which changed none of the compared registers can
  // be told below. Only changed ones are listed, each as a whole word even if one half changed.
  const std::size_t before = text_.size();
  if (result.ax != entry.ax) reg(" AX=", result.ax);
  if (result.bx != entry.bx) reg(" BX=", result.bx);
  if (result.cx != entry.cx) reg(" CX=", result.cx);
  if (result.dx != entry.dx) reg(" DX=", result.dx);
  if (result.es != entry.es) reg(" ES=", result.es);
  if (text_.size() == before) text_ += " as it was";
  Repeatable();
}

void Trace::LineInputDiscarded(std::size_t count) {
  Event("discard", std::to_string(count) + " bytes from the caller thrown away unread");
}

void Trace::LineCarrierSeen(bool up) { Event("carrier", up ? "up" : "down"); }

void Trace::LineCtsSeen(bool up) { Event("cts", up ? "up" : "down"); }

void Trace::LineRateSet(std::int32_t rate_bps) {
  Event("rate", std::to_string(rate_bps) + " bit/s");
}

void Trace::LineModemControlSet(bool dtr, bool rts) {
  Event("modem", std::string("DTR ") + (dtr ? "up" : "down") + ", RTS " + (rts ? "up" : "down"));
}

void Trace::Waiting() {
  // Puts a part-filled bytes line into out_ before the flush. With no bytes open, a running repeat
  // is left open, so a loop that polls and waits is still counted as one.
  EndBytes();
  Flush();
}

void Trace::AppendPortName(std::uint16_t port, bool write) {
  for (int i = 0; i < 4; ++i) {
    // Each port takes eight addresses from its base: 3FDh is COM1 at offset 5, LSR.
    if (port < kComBase[i] || port > kComBase[i] + 7) continue;
    static constexpr std::string_view kReads[8] = {"RBR", "IER", "IIR", "LCR",
                                                   "MCR", "LSR", "MSR", "SCR"};
    static constexpr std::string_view kWrites[8] = {"THR", "IER", "FCR", "LCR",
                                                    "MCR", "LSR", "MSR", "SCR"};
    const int r = port - kComBase[i];
    std::string_view reg = write ? kWrites[r] : kReads[r];
    // With the latch bit set, offsets 0 and 1 reach the divisor for reads and writes alike,
    // replacing RBR or THR and IER.
    if (dlab_[i] && r == 0) reg = "DLL";
    if (dlab_[i] && r == 1) reg = "DLM";
    AppendHex(text_, port, 3);
    text_ += " COM";
    text_ += static_cast<char>('1' + i);
    (text_ += ' ') += reg;
    return;
  }
  // Outside the COM ranges the number is always shown, and a name only for the interrupt
  // controllers.
  AppendHex(text_, port, 3);
  switch (port) {
    case 0x20: text_ += " PIC1 command"; break;
    case 0x21: text_ += " PIC1 mask"; break;
    case 0xA0: text_ += " PIC2 command"; break;
    case 0xA1: text_ += " PIC2 mask"; break;
    default: break;
  }
}

// --- Lines, repeats and bytes ------------------------------------------------

void Trace::Event(std::string_view topic, std::string_view text) {
  // Both are needed: EndBytes ends the repeat only when it has bytes to write.
  EndBytes();
  EndRepeat();
  Write(Now(), topic, text);
  // Lines before and after an event are not compared, so a run never spans one.
  recent_count_ = 0;
}

void Trace::Repeatable() {
  const std::int64_t now = Now();
  // A bytes line younger than this stays open while port lines are written, so accesses that move
  // its bytes do not break it up.
  if (!bytes_.empty() && now - bytes_at_us_ >= kBytesLineUs) EndBytes();
  if (!run_.empty()) {
    // The lines held in this pass number the next one expected. With the run A, B and one line
    // held, run_[1], B, must follow. pass_us_ is emptied on a whole pass, so the index stays
    // inside run_.
    if (text_ == run_[pass_us_.size()]) {
      pass_us_.push_back(now);
      if (pass_us_.size() == run_.size()) {
        ++passes_;
        last_pass_us_ = now;
        pass_us_.clear();
      }
      return;
    }
    // The run is broken: its count and held lines go out first, then this line as a new one.
    EndRepeat();
  }
  RepeatableAt(now, text_);
}

void Trace::RepeatableAt(std::int64_t at_us, std::string_view text) {
  Write(at_us, {}, text);
  // The ring holds twice the longest run, just enough to compare such a run with the one before
  // it.
  recent_[recent_next_].assign(text);
  recent_next_ = (recent_next_ + 1) % std::size(recent_);
  recent_count_ = std::min(recent_count_ + 1, std::size(recent_));
  // The line written k lines ago (0: the one just written).
  const auto back = [this](std::size_t k) -> const std::string& {
    // recent_next_ is the slot to be filled next, so the newest line is one before it. The size is
    // added to keep the unsigned sum from wrapping: with recent_next_ 0 of 8, back(0) is slot 7.
    return recent_[(recent_next_ + std::size(recent_) - 1 - k) % std::size(recent_)];
  };
  // A run written twice in a row is counted from now on.
  for (std::size_t length = 1; length <= kLongestRun && 2 * length <= recent_count_; ++length) {
    bool twice = true;
    for (std::size_t k = 0; k < length && twice; ++k) twice = back(k) == back(k + length);
    if (!twice) continue;
    run_.resize(length);
    // back counts from the newest, run_ from the oldest. After A, B, A, B the run is A, B, and A
    // is expected next.
    for (std::size_t k = 0; k < length; ++k) run_[length - 1 - k] = back(k);
    passes_ = 0;
    pass_us_.clear();
    recent_count_ = 0;
    return;
  }
}

void Trace::EndRepeat() {
  if (run_.empty()) return;
  // Passes are those beyond the two written out; with none whole there is nothing to count.
  if (passes_ > 0) {
    const std::string what = run_.size() == 1
                                 ? std::string("the line above")
                                 : "the " + std::to_string(run_.size()) + " lines above";
    // Written straight through Write, so the count line never enters the ring. It comes before the
    // held lines, which are later than the last whole pass.
    Write(last_pass_us_, "repeat",
          what + " " + (passes_ == 1 ? std::string("once") : std::to_string(passes_) + " times") +
              " more, the last at " + Seconds(last_pass_us_));
  }
  // Moved out before the replay, because RepeatableAt may set run_ and clears pass_us_ when it
  // finds a new run. After A, B, A, B, A, C the fifth line is written here with its own time, and
  // C follows from Repeatable.
  std::vector<std::string> run;
  run.swap(run_);
  std::vector<std::int64_t> held;
  held.swap(pass_us_);
  passes_ = 0;
  recent_count_ = 0;
  // A pass that did not come round whole is written as it came.
  for (std::size_t i = 0; i < held.size(); ++i) RepeatableAt(held[i], run[i]);
}

void Trace::Byte(bool out, std::uint8_t byte) {
  const std::int64_t now = Now();
  // A full line is closed by the byte after it, not by its sixteenth; until then an event or a
  // wait may close it.
  if (!bytes_.empty() &&
      (out != bytes_out_ || bytes_.size() == kBytesPerLine || now - bytes_at_us_ >= kBytesLineUs)) {
    EndBytes();
  }
  if (bytes_.empty()) {
    bytes_out_ = out;
    bytes_at_us_ = now;
  }
  bytes_.push_back(byte);
}

void Trace::EndBytes() {
  if (bytes_.empty()) return;
  // So that "the line above" in a repeat count still refers to the port lines and not to this one.
  EndRepeat();
  std::string text;
  for (const std::uint8_t b : bytes_) {
    AppendHex(text, b, 2);
    text += ' ';
  }
  // Three columns for each byte short of 16, so the text starts in the same column: 5 bytes leave
  // 33 spaces.
  text.append((kBytesPerLine - bytes_.size()) * 3, ' ');
  text += '|';
  for (const std::uint8_t b : bytes_) text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
  text += '|';
  const std::int64_t at_us = bytes_at_us_;
  const bool out = bytes_out_;
  bytes_.clear();
  Write(at_us, out ? "out" : "in", text);
  recent_count_ = 0;
}

// --- The file ----------------------------------------------------------------

void Trace::Write(std::int64_t at_us, std::string_view topic, std::string_view text) {
  // After Close or a failed read or write, lines are dropped quietly and error() keeps the reason.
  if (closed_ || fd_ < 0) return;
  const std::size_t start = out_.size();
  AppendSeconds(out_, at_us, 6);
  out_ += ' ';
  if (!topic.empty()) {
    out_ += topic;
    if (topic.size() < 8) out_.append(8 - topic.size(), ' ');
  }
  out_ += text;
  out_ += '\n';
  const std::size_t size = out_.size() - start;
  // The line that reaches the limit still belongs to the head. The flush then makes the file
  // exactly head_bytes_ long, so the tail starts on a line boundary.
  if (!in_tail_) {
    head_bytes_ += size;
    if (head_bytes_ >= head_limit_) {
      // The beginning is in the file whole before anything after it is cut.
      in_tail_ = true;
      Flush();
    }
  } else {
    // Set once, by the first line of the tail: it is the first to go in the first cut, and later
    // cuts extend the same gap.
    if (left_out_from_us_ < 0) left_out_from_us_ = at_us;
    tail_bytes_ += size;
    ++tail_lines_;
    // The line just added is included, in out_ or not. CutTail works on the file, so out_ has to
    // be flushed first.
    if (marker_bytes_ + tail_bytes_ > tail_limit_) {
      Flush();
      CutTail();
      return;
    }
  }
  if (out_.size() >= kFlushBytes) Flush();
}

void Trace::CutTail() {
  // The file's end, from a little before the part that stays: the line
  // before that part is the last one left out, and says until when.
  const std::uint64_t tail_start = head_bytes_ + marker_bytes_;
  // Likely in the middle of a line; the newline search below moves it to the next line's start, so
  // slightly less than tail_keep_ is kept.
  const std::uint64_t keep_at = file_bytes_ - tail_keep_;
  // The extra 2048 bytes before keep_at are more than a line takes, so the whole last line left
  // out is in the buffer, and never anything from the marker or head.
  const std::uint64_t read_at =
      keep_at > tail_start + 2 * kLongestNote ? keep_at - 2 * kLongestNote : tail_start;
  std::string end;
  if (!ReadAt(read_at, static_cast<std::size_t>(file_bytes_ - read_at), end)) return;
  const std::size_t boundary = end.find('\n', static_cast<std::size_t>(keep_at - read_at));
  if (boundary == std::string::npos) return;
  // The newline before the one at boundary: the last line left out starts just after it, or at the
  // start of the buffer when there is none.
  const std::size_t last_left_out = end.rfind('\n', boundary == 0 ? 0 : boundary - 1);
  left_out_until_us_ = TimeOfLine(
      std::string_view(end).substr(last_left_out == std::string::npos ? 0 : last_left_out + 1));
  const std::string_view kept = std::string_view(end).substr(boundary + 1);
  const auto kept_lines = static_cast<std::uint64_t>(std::count(kept.begin(), kept.end(), '\n'));
  // Added to earlier cuts' totals, as the new marker replaces the old one. With 100 tail lines of
  // which 48 stay, it grows by 52.
  left_out_lines_ += tail_lines_ - kept_lines;
  left_out_bytes_ += tail_bytes_ - kept.size();
  std::string marker;
  AppendSeconds(marker, left_out_from_us_, 6);
  marker += " trace   " + std::to_string(left_out_lines_) + " lines (" +
            std::to_string(left_out_bytes_) + " bytes) left out here, from " +
            Seconds(left_out_from_us_) + " to " + Seconds(left_out_until_us_) +
            ": the trace keeps its beginning and its most recent lines\n";
  marker_bytes_ = marker.size();
  marker += kept;
  // Overwrites the old marker and tail from the end of the head. kept is a copy in memory, so the
  // overlap does no harm.
  if (!WriteAt(head_bytes_, marker)) return;
  file_bytes_ = head_bytes_ + marker.size();
  // The new content is shorter than the old; without this, stale lines would remain after it.
  if (::ftruncate(fd_, static_cast<off_t>(file_bytes_)) != 0) Fail(errno);
  tail_bytes_ = kept.size();
  tail_lines_ = kept_lines;
}

void Trace::Flush() {
  if (out_.empty() || fd_ < 0) return;
  // Written at file_bytes_, not at the descriptor's position, so CutTail can move the end by
  // changing that count.
  if (WriteAt(file_bytes_, out_)) file_bytes_ += out_.size();
  // Emptied after a failure too, so out_ does not grow once the file is gone.
  out_.clear();
}

bool Trace::WriteAt(std::uint64_t offset, std::string_view bytes) {
  // pwrite may take only part, so the rest is written from where it stopped; an interrupted call
  // is repeated. A write of nothing is treated as a full disk, as retrying could loop forever.
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return fd_ >= 0;
}

bool Trace::ReadAt(std::uint64_t offset, std::size_t count, std::string& bytes) {
  bytes.resize(count);
  std::size_t got = 0;
  while (fd_ >= 0 && got < count) {
    const ssize_t n =
        ::pread(fd_, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // The caller asks only for bytes already written, so reaching the end early means the file was
    // changed from outside, and counts as an error.
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO);
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

void Trace::Fail(int error) {
  // Closing here makes a failure final: fd_ at -1 stops the loops in WriteAt and ReadAt, and keeps
  // Close from closing the descriptor again.
  error_ = std::strerror(error);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace host
