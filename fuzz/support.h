// What every fuzz target shares: one door harness for the whole process
// (its directory is made once and emptied before each input), a short
// scripted World with a virtual time limit, runs through the exit chain,
// a reader that takes the input apart byte by byte, the door files a
// session needs, and the one way a target reports a broken rule.
//
// The targets are plain functions (targets.h) so that the libFuzzer
// programs and the regression tests run exactly the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/session.h"
#include "testing/door_harness.h"

namespace fuzz_support {

constexpr std::int64_t kSecond = testing_support::ScriptedWorld::kSecond;

// ---------------------------------------------------------------------------
// Broken rules. A target that finds its input breaking a rule it checks
// calls Fail: under libFuzzer the message is printed and the process aborts
// (a crash the fuzzer keeps); the regression tests install a handler that
// throws instead.
using FailureHandler = void (*)(const std::string& what);
void SetFailureHandler(FailureHandler handler);
void Fail(const std::string& what);

// ---------------------------------------------------------------------------
// The input, taken from the front: bytes, small numbers and pieces. Past the
// end every byte reads 0 and every piece is empty.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return size_ - pos_; }
  std::uint8_t Byte();
  std::string Bytes(std::size_t count);
  // The bytes up to the next separator (taken, not returned) or the end.
  std::string Until(char separator);
  std::string Rest();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// The harness. Reset empties the run directory and gives the harness a fresh
// World (virtual time limit as given) and a default machine profile; a
// target then writes its files and runs.
testing_support::DoorHarness& Harness();
testing_support::ScriptedWorld& World();
void Reset(std::int64_t time_limit_us);
void WriteFile(const std::string& relative, std::string_view bytes);

struct RunResult {
  int exit_code = 0;
  // Virtual time ran past the script: the door waited for something the
  // script never gives (a key, a hang-up).
  bool script_exhausted = false;
};
// Builds the machine, starts the units and runs body as the program's main
// block with these arguments, in the run directory; a target that tries one
// unit calls it from body. The machine stays for inspection until the next
// run; the current directory is the process's own again afterwards.
RunResult RunDoor(const std::function<void()>& body, const std::vector<std::string>& args = {});

// ---------------------------------------------------------------------------
// Door files, written byte by byte from the file formats.

// How a control record describes the BBS.
struct ControlSettings {
  std::string sysop_first = "Jane";
  std::string sysop_last = "Doe";
  std::string bbs_name = "Quilbo Test BBS";
  std::uint8_t drop_file_kind = KindDoorSys;
  bool use_digiboard = false;
  bool use_fossil = true;
  std::int32_t locked_baud = 0;
  std::uint8_t status_foreground = 7;
  std::uint8_t status_background = 1;
  std::uint16_t max_time_minutes = 999;
  std::uint8_t com_port = 1;
};
// The 227 bytes of a control record.
std::string ControlRecordBytes(const ControlSettings& settings);

// A DOOR.SYS of a remote ANSI caller on COM1 at 38400 bit/s, 60 minutes.
std::string RemoteDoorSys();

// The serial driver a session runs on.
enum class Driver : std::uint8_t { kFossil, kInternalUart, kDigiBoard };

// Writes Door.Ctl and DOOR.SYS for a remote caller on the given driver (and
// sets the machine profile to match), the title screen, one prompt file for
// each of the ten numbers, and a tagline file.
void WriteSessionFiles(Driver driver);

// The prompt line of the prompt files WriteSessionFiles writes.
constexpr std::string_view kPromptText = "Press [Enter] to go on";

// ---------------------------------------------------------------------------
// Checks on what a run left.

// The lines of a text file, worked out on their own: a line ends at CR (an
// LF right after it belongs to the line end) or at a bare LF, 1Ah or the physical end
// ends the file, each line is cut to capacity. The first line is read even
// when the file is empty when at_least_one is set (a read loop that tests
// for the end after each line).
std::vector<std::string> DosLines(std::string_view bytes, std::size_t capacity, bool at_least_one);

// A display file as it is shown: its bytes without a leading UTF-8
// byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view bytes);

// A tagline file's bytes as the door reads them, worked out on their own: a
// file that starts with a UTF-8 byte-order mark, or is well-formed UTF-8 up
// to its end (or an end-of-file mark) with a character past ASCII, is taken
// a character at a time as its code page 437 byte ("?" for a character code
// page 437 lacks, one it shows only for a control byte, or a broken
// sequence); any other file is its bytes.
std::string TaglineBytes(std::string_view bytes);

// At most max bytes, control and high bytes written as \xNN, for a report.
std::string Escaped(std::string_view bytes, std::size_t max = 160);

// The bytes with every select-graphic-rendition sequence (ESC [ digits and
// semicolons m) taken out.
std::string WithoutSgr(std::string_view bytes);

// What the door reads of a telnet client's bytes that hold no IAC: the NUL
// or line feed right after a CR is the client's line end, not the caller's.
// after_cr carries a CR at the end of one piece over to the next.
inline std::string WithoutLineEndAfterCr(std::string_view bytes, bool& after_cr) {
  std::string out;
  for (const char c : bytes) {
    if ((c == '\0' || c == '\n') && after_cr) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    out += c;
  }
  return out;
}

}  // namespace fuzz_support
