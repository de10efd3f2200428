#include "host/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace host {

namespace {

Trace* g_program_trace = nullptr;

constexpr std::size_t kBytesPerLine = 16;
// The bytes of one bytes line went within this long of its first.
constexpr std::int64_t kBytesLineUs = 1000;
// Written to the file once this much is held.
constexpr std::size_t kFlushBytes = 64u << 10;
// A note longer than this is cut: no line can push the file past its limit.
constexpr std::size_t kLongestNote = 1024;

constexpr std::uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kLcr = 3;
constexpr std::uint8_t kLcrDlab = 0b1000'0000;

std::int64_t MonotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Seconds(std::int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                static_cast<long long>(us % 1'000'000));
  return text;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// What function AH asks of the resident driver, or empty.
std::string_view Int14Function(pc::Int14Driver driver, std::uint8_t ah) {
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

std::unique_ptr<Trace> Trace::Open(const std::string& path, std::string& why, Clock now_us,
                                   std::size_t limit_bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  if (!now_us) now_us = MonotonicUs;
  std::unique_ptr<Trace> trace(new Trace(fd, std::move(now_us), limit_bytes));
  const std::time_t wall = std::time(nullptr);
  std::tm local{};
  char when[64] = "?";
  if (::localtime_r(&wall, &local) != nullptr) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &local);
  }
  trace->Emit(0, std::string("# Quilbo trace, begun ") + when + " by process " +
                     std::to_string(::getpid()) + "\n");
  trace->Emit(0,
              "# seconds since then, what, and what of it; bytes to the caller (out) and from "
              "the caller (in) in hexadecimal with their text\n");
  return trace;
}

Trace::Trace(int fd, Clock now_us, std::size_t limit_bytes) : fd_(fd), now_us_(std::move(now_us)) {
  origin_us_ = now_us_();
  limit_bytes = std::max<std::size_t>(limit_bytes, 16u << 10);
  head_limit_ = limit_bytes / 4;
  const std::size_t reserve = std::min<std::size_t>(limit_bytes / 8, 4096);
  tail_limit_ = limit_bytes - head_limit_ - reserve;
  tail_keep_ = tail_limit_ / 2;
}

Trace::~Trace() { Close("end of the trace"); }

std::int64_t Trace::Now() const { return now_us_() - origin_us_; }

void Trace::Note(std::string_view topic, std::string_view text) {
  Event(topic, text.substr(0, kLongestNote));
}

void Trace::Close(std::string_view last) {
  if (closed_) return;
  Event("trace", last);
  closed_ = true;
  Flush();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (g_program_trace == this) g_program_trace = nullptr;
}

// --- Events ------------------------------------------------------------------

void Trace::PortRead(std::uint16_t port, std::uint8_t value) {
  std::string name = PortName(port, false);
  // What LCR reads is what the latch bit is.
  for (int i = 0; i < 4; ++i) {
    if (port == kComBase[i] + kLcr) dlab_[i] = (value & kLcrDlab) != 0;
  }
  Repeatable("port    " + name + " -> " + Hex(value, 2));
}

void Trace::PortWritten(std::uint16_t port, std::uint8_t value) {
  Repeatable("port    " + PortName(port, true) + " <- " + Hex(value, 2));
  for (int i = 0; i < 4; ++i) {
    if (port == kComBase[i] + kLcr) dlab_[i] = (value & kLcrDlab) != 0;
  }
}

void Trace::Int14Called(const pc::Registers& entry, const pc::Registers& result) {
  std::string text = "int14   AH=" + Hex(entry.ah(), 2);
  const std::string_view name = Int14Function(driver_, entry.ah());
  if (!name.empty()) text += " " + std::string(name);
  text += ": AX=" + Hex(entry.ax, 4) + " BX=" + Hex(entry.bx, 4) + " CX=" + Hex(entry.cx, 4) +
          " DX=" + Hex(entry.dx, 4) + " ->";
  const std::size_t before = text.size();
  if (result.ax != entry.ax) text += " AX=" + Hex(result.ax, 4);
  if (result.bx != entry.bx) text += " BX=" + Hex(result.bx, 4);
  if (result.cx != entry.cx) text += " CX=" + Hex(result.cx, 4);
  if (result.dx != entry.dx) text += " DX=" + Hex(result.dx, 4);
  if (result.es != entry.es) text += " ES=" + Hex(result.es, 4);
  if (text.size() == before) text += " as it was";
  Repeatable(std::move(text));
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
  EndBytes();
  Flush();
}

std::string Trace::PortName(std::uint16_t port, bool write) {
  for (int i = 0; i < 4; ++i) {
    if (port < kComBase[i] || port > kComBase[i] + 7) continue;
    static constexpr std::string_view kReads[8] = {"RBR", "IER", "IIR", "LCR",
                                                   "MCR", "LSR", "MSR", "SCR"};
    static constexpr std::string_view kWrites[8] = {"THR", "IER", "FCR", "LCR",
                                                    "MCR", "LSR", "MSR", "SCR"};
    const int r = port - kComBase[i];
    std::string_view reg = write ? kWrites[r] : kReads[r];
    if (dlab_[i] && r == 0) reg = "DLL";
    if (dlab_[i] && r == 1) reg = "DLM";
    return Hex(port, 3) + " COM" + std::to_string(i + 1) + " " + std::string(reg);
  }
  switch (port) {
    case 0x20: return "020 PIC1 command";
    case 0x21: return "021 PIC1 mask";
    case 0xA0: return "0A0 PIC2 command";
    case 0xA1: return "0A1 PIC2 mask";
    default: return Hex(port, 3);
  }
}

// --- Lines, repeats and bytes -----------------------------------------------------

void Trace::Event(std::string_view topic, std::string_view text) {
  EndBytes();
  EndRepeat();
  Write(Now(), topic, text);
  recent_.clear();
}

void Trace::Repeatable(std::string text) {
  const std::int64_t now = Now();
  if (!bytes_.empty() && now - bytes_at_us_ >= kBytesLineUs) EndBytes();
  if (!run_.empty()) {
    if (text == run_[pass_.size()]) {
      pass_.emplace_back(now, std::move(text));
      if (pass_.size() == run_.size()) {
        ++passes_;
        last_pass_us_ = now;
        pass_.clear();
      }
      return;
    }
    EndRepeat();
  }
  RepeatableAt(now, std::move(text));
}

void Trace::RepeatableAt(std::int64_t at_us, std::string text) {
  Write(at_us, {}, text);
  recent_.push_back(std::move(text));
  if (recent_.size() > 2 * kLongestRun) recent_.pop_front();
  // A run written twice in a row is counted from now on.
  const std::size_t n = recent_.size();
  for (std::size_t length = 1; length <= kLongestRun && 2 * length <= n; ++length) {
    if (std::equal(recent_.end() - static_cast<std::ptrdiff_t>(length), recent_.end(),
                   recent_.end() - static_cast<std::ptrdiff_t>(2 * length))) {
      run_.assign(recent_.end() - static_cast<std::ptrdiff_t>(length), recent_.end());
      passes_ = 0;
      pass_.clear();
      recent_.clear();
      return;
    }
  }
}

void Trace::EndRepeat() {
  if (run_.empty()) return;
  if (passes_ > 0) {
    const std::string what = run_.size() == 1
                                 ? std::string("the line above")
                                 : "the " + std::to_string(run_.size()) + " lines above";
    Write(last_pass_us_, "repeat",
          what + " " + (passes_ == 1 ? std::string("once") : std::to_string(passes_) + " times") +
              " more, the last at " + Seconds(last_pass_us_));
  }
  run_.clear();
  passes_ = 0;
  recent_.clear();
  // A pass that did not come round whole is written as it came.
  std::vector<std::pair<std::int64_t, std::string>> held;
  held.swap(pass_);
  for (auto& [at_us, text] : held) RepeatableAt(at_us, std::move(text));
}

void Trace::Byte(bool out, std::uint8_t byte) {
  const std::int64_t now = Now();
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
  EndRepeat();
  std::string text;
  for (const std::uint8_t b : bytes_) text += Hex(b, 2) + " ";
  text.append((kBytesPerLine - bytes_.size()) * 3, ' ');
  text += '|';
  for (const std::uint8_t b : bytes_) text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
  text += '|';
  const std::int64_t at_us = bytes_at_us_;
  const bool out = bytes_out_;
  bytes_.clear();
  Write(at_us, out ? "out" : "in", text);
  recent_.clear();
}

// --- The file ----------------------------------------------------------------

void Trace::Write(std::int64_t at_us, std::string_view topic, std::string_view text) {
  if (closed_) return;
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%6lld.%06lld ", static_cast<long long>(at_us / 1'000'000),
                static_cast<long long>(at_us % 1'000'000));
  std::string line = stamp;
  if (!topic.empty()) {
    line += topic;
    if (topic.size() < 8) line.append(8 - topic.size(), ' ');
  }
  line += text;
  line += '\n';
  Emit(at_us, std::move(line));
}

void Trace::Emit(std::int64_t at_us, std::string line) {
  if (fd_ < 0) return;
  if (!in_tail_) {
    head_bytes_ += line.size();
    out_ += line;
    if (head_bytes_ >= head_limit_) {
      // The beginning is in the file whole before anything is cut after it.
      in_tail_ = true;
      Flush();
      return;
    }
  } else {
    if (left_out_from_us_ < 0) left_out_from_us_ = at_us;
    tail_file_bytes_ += line.size();
    ++tail_file_lines_;
    out_ += line;
    kept_bytes_ += line.size();
    kept_.emplace_back(at_us, std::move(line));
    while (kept_bytes_ > tail_keep_) {
      left_out_until_us_ = kept_.front().first;
      kept_bytes_ -= kept_.front().second.size();
      kept_.pop_front();
    }
    if (marker_bytes_ + tail_file_bytes_ > tail_limit_) {
      CutTail();
      return;
    }
  }
  if (out_.size() >= kFlushBytes) Flush();
}

void Trace::CutTail() {
  // What is held is all in kept_ or left out: nothing of it is written.
  out_.clear();
  left_out_lines_ += tail_file_lines_ - kept_.size();
  left_out_bytes_ += tail_file_bytes_ - kept_bytes_;
  if (::ftruncate(fd_, static_cast<off_t>(head_bytes_)) != 0) {
    error_ = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return;
  }
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%6lld.%06lld ",
                static_cast<long long>(left_out_from_us_ / 1'000'000),
                static_cast<long long>(left_out_from_us_ % 1'000'000));
  std::string marker = std::string(stamp) + "trace   " + std::to_string(left_out_lines_) +
                       " lines (" + std::to_string(left_out_bytes_) +
                       " bytes) left out here, from " + Seconds(left_out_from_us_) + " to " +
                       Seconds(left_out_until_us_) +
                       ": the trace keeps its beginning and its most recent lines\n";
  marker_bytes_ = marker.size();
  out_ = std::move(marker);
  for (const auto& kept : kept_) out_ += kept.second;
  tail_file_bytes_ = kept_bytes_;
  tail_file_lines_ = kept_.size();
  Flush();
}

void Trace::Flush() {
  if (out_.empty()) return;
  WriteOut(out_);
  out_.clear();
}

void Trace::WriteOut(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd_);
      fd_ = -1;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace host
