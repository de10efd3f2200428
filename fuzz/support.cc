/*
 * Sets up, runs and judges one door session at a time inside a harness that lives as long as the
 * process. A target calls Reset first, since that wipes files, world and profile, then writes its
 * door files, scripts the caller and calls RunDoor. Afterwards it compares the bytes the world
 * recorded with what the text helpers at the end work out from the input file. A mismatch goes to
 * Fail. The harness, the start directory and the failure handler are shared by all runs.
 */
#include "fuzz/support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/code_page.h"
#include "runtime/halt.h"

namespace fuzz_support {

namespace {

void AbortOnFailure(const std::string& what) {
  std::fprintf(stderr, "fuzz rule broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

FailureHandler failure_handler = AbortOnFailure;

}  // namespace

void SetFailureHandler(FailureHandler handler) {
  failure_handler = handler != nullptr ? handler : AbortOnFailure;
}

// Does not return: either the handler throws or the process aborts. Callers rely on this and carry
// on without a return of their own, as TaglineFile does when it uses the positions it has just
// checked.
void Fail(const std::string& what) {
  failure_handler(what);
  // A handler that returns has not stopped the input: stop it here.
  AbortOnFailure(what);
}

// ---------------------------------------------------------------------------

std::uint8_t InputReader::Byte() { return pos_ < size_ ? data_[pos_++] : std::uint8_t{0}; }

// A count past the end is cut to what is left, so a length byte taken from the input needs no
// check by the caller.
std::string InputReader::Bytes(std::size_t count) {
  const std::size_t n = std::min(count, left());
  std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return s;
}

// An input that ends without the separator gives the same piece as one that ends with it. Two
// separators in a row give an empty piece.
std::string InputReader::Until(char separator) {
  std::string s;
  while (pos_ < size_) {
    const char c = static_cast<char>(data_[pos_++]);
    if (c == separator) break;
    s += c;
  }
  return s;
}

std::string InputReader::Rest() { return Bytes(left()); }

// ---------------------------------------------------------------------------

namespace {

// The directory the process started in. The harness makes its own directory
// the current one for each run; the fuzzer writes its corpus and crash files
// relative to the first one, so every run ends by going back there.
const std::filesystem::path& StartDirectory() {
  static const std::filesystem::path start = std::filesystem::current_path();
  return start;
}

}  // namespace

testing_support::DoorHarness& Harness() {
  // Called for its side effect: the static is fixed on first use, so it has to be filled in before
  // the harness can change the current directory.
  StartDirectory();
  // Made on first use and kept until the process ends, so the directory is
  // made once; it is removed when the harness goes.
  static testing_support::DoorHarness harness;
  return harness;
}

testing_support::ScriptedWorld& World() { return Harness().world; }

void Reset(std::int64_t time_limit_us) {
  testing_support::DoorHarness& h = Harness();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(h.dir(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  // The world is assigned in place, which discards the old script and limit, so the time limit has
  // to be set after this line and anything the caller sends has to be scripted after Reset.
  h.world = testing_support::ScriptedWorld();
  h.world.SetTimeLimitUs(time_limit_us);
  h.profile = pc::Profile();
}

void WriteFile(const std::string& relative, std::string_view bytes) {
  Harness().WriteFile(relative, std::string(bytes));
}

RunResult RunDoor(const std::function<void()>& body, const std::vector<std::string>& args) {
  RunResult result;
  try {
    // When the script runs out, this assignment never happens and exit_code stays 0. Callers
    // therefore have to test script_exhausted before they trust the exit code.
    result.exit_code = Harness().Run(body, args);
  } catch (const testing_support::ScriptExhausted&) {
    result.script_exhausted = true;
    // The exit chain did not run: leave nothing of it for the next input.
    runtime::ExitProc = nullptr;
  }
  std::error_code ec;
  std::filesystem::current_path(StartDirectory(), ec);
  return result;
}

// ---------------------------------------------------------------------------

namespace {

// Writes a length byte at at and the text after it, so a field takes width + 1 bytes. "Jane" at 81
// puts 4 in byte 81 and the letters in 82 to 85; with width 30 the next field starts at 112.
// Longer text is cut to width, and unused bytes keep the record's zeros.
void PutText(std::string& record, std::size_t at, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(width, text.size());
  record[at] = static_cast<char>(n);
  record.replace(at + 1, n, text.substr(0, n));
}

// Lowest byte first: 999 (03E7h) at 224 gives E7h in byte 224 and 03h in byte 225.
void PutLittle(std::string& record, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    record[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

}  // namespace

std::string ControlRecordBytes(const ControlSettings& c) {
  std::string record(227, '\0');
  PutText(record, 81, 30, c.sysop_first);
  PutText(record, 112, 30, c.sysop_last);
  PutText(record, 143, 70, c.bbs_name);
  record[214] = static_cast<char>(c.drop_file_kind);
  record[215] = c.use_digiboard ? '\x01' : '\0';
  record[216] = c.use_fossil ? '\x01' : '\0';
  PutLittle(record, 218, static_cast<std::uint32_t>(c.locked_baud), 4);
  record[222] = static_cast<char>(c.status_foreground);
  record[223] = static_cast<char>(c.status_background);
  PutLittle(record, 224, c.max_time_minutes, 2);
  record[226] = static_cast<char>(c.com_port);
  return record;
}

std::string RemoteDoorSys() {
  return Lines(
      {"COM1:",    "38400",         "8",           "1",        "38400",    "Y",      "Y",   "Y",
       "Y",        "JOHN Q PUBLIC", "Springfield", "555-0100", "555-0101", "SECRET", "100", "12",
       "01-01-26", "3600",          "60",          "GR",       "24"});
}

// Targets that test one of these files overwrite it after this call; called later, it would
// replace their input with the stock text. For kInternalUart both driver flags are false.
void WriteSessionFiles(Driver driver) {
  ControlSettings control;
  control.use_fossil = driver == Driver::kFossil;
  control.use_digiboard = driver == Driver::kDigiBoard;
  testing_support::DoorHarness& h = Harness();
  h.profile.int14 =
      driver == Driver::kDigiBoard ? pc::Int14Driver::kDigi : pc::Int14Driver::kFossil;
  WriteFile("Door.Ctl", ControlRecordBytes(control));
  WriteFile("DOOR.SYS", RemoteDoorSys());
  WriteFile("Prompts/Quilbo.ans", "\x1b[2J\x1b[1;33mQuilbo\x1b[0m test title\r\n\x1a");
  for (int n = 1; n <= 10; ++n) {
    WriteFile("Prompts/Enter" + std::to_string(n) + ".ANS",
              "\x1b[1;32m" + std::string(kPromptText) + "\r\n\x1b[0;32m" +
                  std::string(kPromptText) + "\r\n");
  }
  WriteFile("TAGLINES.TAG", "A fuzzer's work is never done!\r\n(3 + 4) * 2 = 14?\r\n");
}

std::vector<std::string> DosLines(std::string_view b, std::size_t capacity, bool at_least_one) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  const auto at_end = [&] { return pos >= b.size() || b[pos] == '\x1a'; };
  // The end is tested before each line, so "a\r\n" gives one line and no empty one after it. With
  // at_least_one, an empty file or one that starts with 1Ah still gives one empty line.
  while (!at_end() || (at_least_one && lines.empty())) {
    std::string line;
    for (; pos < b.size() && b[pos] != '\r' && b[pos] != '\n' && b[pos] != '\x1a'; ++pos) {
      // Bytes past capacity are read but dropped, so the tail of a long line does not turn into a
      // line of its own: with capacity 3, "abcdef\rg" gives "abc" and "g".
      if (line.size() < capacity) line += b[pos];
    }
    if (pos < b.size() && b[pos] == '\n') {
      ++pos;
    } else if (pos < b.size() && b[pos] == '\r') {
      ++pos;
      if (pos < b.size() && b[pos] == '\n') ++pos;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string_view WithoutByteOrderMark(std::string_view bytes) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  // substr cuts its count to the bytes present, so input shorter than the mark is simply unequal.
  // The result points into the caller's buffer, which must outlive it.
  if (bytes.substr(0, kMark.size()) == kMark) bytes.remove_prefix(kMark.size());
  return bytes;
}

namespace {

// True when bytes, up to an end-of-file mark between characters, are
// well-formed UTF-8 holding a character past ASCII.
bool IsUtf8PastAscii(std::string_view bytes) {
  pc::Utf8Decoder decoder;
  bool past_ascii = false;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == 0x1A && decoder.Gathered() == 0) return past_ascii;
    char32_t cp = 0;
    const pc::Utf8Decoder::Result result = decoder.Take(byte, cp);
    if (result == pc::Utf8Decoder::Result::kCharacter) {
      past_ascii = past_ascii || cp >= 0x80;
    } else if (result != pc::Utf8Decoder::Result::kMore) {
      return false;
    }
  }
  // A sequence still open at the end makes the whole file count as not UTF-8.
  return past_ascii && decoder.Gathered() == 0;
}

}  // namespace

std::string TaglineBytes(std::string_view bytes) {
  const std::string_view unmarked = WithoutByteOrderMark(bytes);
  // Equal sizes mean no mark was removed. A marked file is converted even if its UTF-8 is broken.
  if (unmarked.size() == bytes.size() && !IsUtf8PastAscii(bytes)) return std::string(bytes);
  std::string out;
  std::size_t pos = 0;
  while (pos < unmarked.size()) {
    const auto lead = static_cast<std::uint8_t>(unmarked[pos++]);
    // ASCII and the end-of-file mark stay what they are.
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    pc::Utf8Decoder decoder;
    char32_t cp = 0;
    pc::Utf8Decoder::Result result = decoder.Take(lead, cp);
    while (result == pc::Utf8Decoder::Result::kMore && pos < unmarked.size()) {
      result = decoder.Take(static_cast<std::uint8_t>(unmarked[pos]), cp);
      // The byte that cuts a sequence short is read again on its own.
      if (result != pc::Utf8Decoder::Result::kCutShort) ++pos;
    }
    std::uint8_t byte = '?';
    // Bytes below 20h are refused because DosLines would act on them: U+2192 is 1Ah in code page
    // 437 and would end the file early. A sequence the input leaves unfinished also becomes "?".
    if (result != pc::Utf8Decoder::Result::kCharacter || !pc::Cp437ByteOf(cp, byte) ||
        byte < 0x20) {
      byte = '?';
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// max counts input bytes, and one byte can take four characters in the result. The backslash is
// escaped too, so a \x in a report always stands for a byte.
std::string Escaped(std::string_view bytes, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (bytes.size() > max) out += "...";
  return out;
}

std::string WithoutSgr(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
      if (j < bytes.size() && bytes[j] == 'm') {
        // Leaves i on the "m", and the loop's ++i steps past it. A sequence with another ending,
        // such as ESC[2J, fails the test above and is copied whole.
        i = j;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

}  // namespace fuzz_support
