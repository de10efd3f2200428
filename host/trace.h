// The trace a sysop can send when the door misbehaves (--trace=FILE): a plain
// text file, one event a line, each with its time in seconds since the trace
// began. First the start-up's decisions (the command line, the files tried,
// the session's kind, the caller's line and the sysop's screen and why),
// then each byte to and from the caller, carrier and CTS as the devices see
// them change, the rate and DTR/RTS the program sets, every INT 14h call and
// every port access of the emulated PC (the UARTs' registers by name).
//
// A line looks like
//
//       0.004217 port    3FD COM1 LSR -> 60
//
// A run of port and INT 14h lines that repeats (a loop polling a status) is
// written twice and then counted on one "repeat" line. Bytes go up to 16 a
// line, in hexadecimal with their text beside them; a bytes line holds bytes
// that went the same way within a millisecond of its first one, whose time it
// carries, and is written when it is complete (after the register accesses
// that moved its bytes).
//
// The file never grows past its limit (kLimitBytes unless told): it keeps
// its first quarter as it was written, then one line saying how many lines
// were left out and from when to when, then the most recent three eighths
// to three quarters of the limit. It is written as it goes (before every
// wait of the program at the latest), so a door that is killed leaves all of
// it but the last moment; repeat counts still open then are lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/observer.h"

namespace host {

class Trace final : public pc::MachineObserver {
 public:
  static constexpr std::size_t kLimitBytes = 8u << 20;
  // Monotonic microseconds; the trace's times count from its first reading.
  using Clock = std::function<std::int64_t()>;

  // Creates path, or empties it, readable by its owner only (it holds what
  // the caller typed). Null, with why, when it cannot or when path is no
  // regular file (a terminal, /dev/stdout). Without a clock the host's
  // monotonic clock is read.
  static std::unique_ptr<Trace> Open(const std::string& path, std::string& why, Clock now_us = {},
                                     std::size_t limit_bytes = kLimitBytes);
  ~Trace() override;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // One line of what the start-up decided or the program reported: topic is
  // one short word ("line", "screen", "file", "report").
  void Note(std::string_view topic, std::string_view text);
  // The resident INT 14h driver: its functions are named in the calls.
  void SetInt14Driver(pc::Int14Driver driver) { driver_ = driver; }
  // Writes what is held, a last line with last, and closes the file. Once;
  // the destructor does it when it was not done.
  void Close(std::string_view last);
  // Why the file could not be written, or empty.
  const std::string& error() const { return error_; }

  // pc::MachineObserver.
  void PortRead(std::uint16_t port, std::uint8_t value) override;
  void PortWritten(std::uint16_t port, std::uint8_t value) override;
  void Int14Called(const pc::Registers& entry, const pc::Registers& result) override;
  void LineSent(std::uint8_t byte) override { Byte(true, byte); }
  void LineReceived(std::uint8_t byte) override { Byte(false, byte); }
  void LineInputDiscarded(std::size_t count) override;
  void LineCarrierSeen(bool up) override;
  void LineCtsSeen(bool up) override;
  void LineRateSet(std::int32_t rate_bps) override;
  void LineModemControlSet(bool dtr, bool rts) override;
  void Waiting() override;

 private:
  Trace(int fd, Clock now_us, std::size_t limit_bytes);

  std::int64_t Now() const;
  // A line that is never counted as a repeat: ends a repeat and a bytes
  // line first.
  void Event(std::string_view topic, std::string_view text);
  // The port or INT 14h line in text_, which may repeat.
  void Repeatable();
  void RepeatableAt(std::int64_t at_us, std::string_view text);
  void Byte(bool out, std::uint8_t byte);
  void EndBytes();
  // Writes the count of a repeat that ended, and the lines of a pass of it
  // that did not finish.
  void EndRepeat();
  // One line, formatted, into the file within its limit.
  void Write(std::int64_t at_us, std::string_view topic, std::string_view text);
  // Drops the older part of the file's end, keeping its most recent lines.
  void CutTail();
  void Flush();
  bool WriteAt(std::uint64_t offset, std::string_view bytes);
  bool ReadAt(std::uint64_t offset, std::size_t count, std::string& bytes);
  void Fail(int error);
  void AppendPortName(std::uint16_t port, bool write);

  int fd_;
  Clock now_us_;
  std::int64_t origin_us_ = 0;
  pc::Int14Driver driver_ = pc::Int14Driver::kFossil;
  std::string error_;
  bool closed_ = false;
  // LCR's divisor latch bit of each COM port, as the program last set it.
  bool dlab_[4] = {};
  // The text of the port or INT 14h line being made.
  std::string text_;

  // The bytes line being filled.
  bool bytes_out_ = false;
  std::int64_t bytes_at_us_ = 0;
  std::vector<std::uint8_t> bytes_;

  // Repeats: the last lines written since the last line that is not a port
  // or INT 14h one (a ring of recent_count_), and, while a run repeats, that
  // run, the times of the lines of the current pass so far (held) and how
  // many passes were whole.
  static constexpr std::size_t kLongestRun = 4;
  std::string recent_[2 * kLongestRun];
  std::size_t recent_count_ = 0;
  std::size_t recent_next_ = 0;
  std::vector<std::string> run_;
  std::vector<std::int64_t> pass_us_;
  std::uint64_t passes_ = 0;
  std::int64_t last_pass_us_ = 0;

  // The bound: the first head_limit_ bytes stay; after them the file holds
  // at most tail_limit_ bytes, of which a cut keeps the last tail_keep_.
  std::size_t head_limit_;
  std::size_t tail_limit_;
  std::size_t tail_keep_;
  std::uint64_t file_bytes_ = 0;  // written to the file so far
  std::size_t head_bytes_ = 0;
  bool in_tail_ = false;
  std::size_t marker_bytes_ = 0;
  std::size_t tail_bytes_ = 0;  // of lines after the head (and the marker)
  std::uint64_t tail_lines_ = 0;
  std::uint64_t left_out_lines_ = 0;
  std::uint64_t left_out_bytes_ = 0;
  std::int64_t left_out_from_us_ = -1;
  std::int64_t left_out_until_us_ = 0;
  // Lines not in the file yet.
  std::string out_;
};

// The program's trace while it is open, for the start-up's notes; null
// when no trace was asked for.
Trace* ProgramTrace();
void SetProgramTrace(Trace* trace);
// A note in the program's trace, when there is one.
inline void TraceNote(std::string_view topic, std::string_view text) {
  if (Trace* t = ProgramTrace()) t->Note(topic, text);
}

struct Options;
class RealWorld;

// The trace --trace asks for, as a program opens it: begun with program
// (its name and version), the rest of the command line and the current
// directory, and made the program's trace. Null without --trace; null with
// failure set to the line the sysop is told when the file cannot be made
// (the program then runs without a trace).
std::unique_ptr<Trace> OpenProgramTrace(const Options& options, std::string_view program, int argc,
                                        char** argv, std::string& failure);
// In the program's trace, when there is one: a DOS path the program maps,
// with where it maps to and whether that is there.
void TracePath(std::string_view dos_path, const std::string& host_path);
// In the program's trace, when there is one: what the session's kind
// decided (local or remote, the caller's line and the sysop's screen, and
// why), once the world has chosen them.
void TraceSessionKind(const Options& options, RealWorld& world, bool local);

}  // namespace host
