// PCBOARD.SYS: the binary drop file of PCBoard, in two layouts of its first
// 128 bytes. Layout A keeps its times as Microsoft Binary Format singles,
// the format of the BASIC compilers PCBoard was written with.
#include <algorithm>
#include <array>
#include <string>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "dropfiles/pcboard_mbf.h"
#include "dropfiles/readers.h"
#include "runtime/files.h"
#include "runtime/halt.h"

namespace {

constexpr std::size_t kRecordSize = 128;
constexpr int kReadError = 100;
using Record = std::array<std::uint8_t, kRecordSize>;

// Reads the first record; a file too short for it ends the program with the
// run-time's read error.
Record ReadRecordOrFail(std::string_view file_name, std::string_view message) {
  runtime::RecordFile file;
  if (!file.Open(DropFileName(file_name), kRecordSize, false)) DropFileError(message);
  Record r{};
  if (!file.ReadRecord(r.data())) {
    // Named as the sysop finds it on this machine.
    runtime::RunError(kReadError,
                      runtime::HostPath(DropFileName(file_name)) + " is under 128 bytes");
  }
  file.Close();
  return r;
}

std::string_view Bytes(const Record& r, std::size_t at, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(r.data() + at), size);
}

void ApplyRateCode(char first, char second) {
  DoorSessionRecord& s = DoorSession;
  s.BaudRate = 300;
  if (first == '1' && second == '2') s.BaudRate = 1200;
  if (first == '2') s.BaudRate = 2400;
  if (first == '4') s.BaudRate = 4800;
  if (first == '9') s.BaudRate = 9600;
  if (first == '1' && second == '9') s.BaudRate = 19200;
  if (first == 'L') s.LocalMode = true;
}

// While longer than one character, blanks and NULs go from the front, then
// from the end.
std::string TrimPadding(std::string s) {
  auto pad = [](char c) { return c == ' ' || c == '\0'; };
  while (s.size() > 1 && pad(s.front())) s.erase(0, 1);
  while (s.size() > 1 && pad(s.back())) s.pop_back();
  return s;
}

}  // namespace

std::int64_t MbfWholeNumber(const std::uint8_t* bytes) {
  const int exponent = bytes[3];
  if (exponent == 0) return 0;
  const std::uint32_t fraction =
      std::uint32_t{bytes[2] & 0x7Fu} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
  const bool negative = (bytes[2] & 0x80) != 0;
  // The value is 1.fraction (24 bits with the hidden one) times two to the
  // power exponent - 129, so its whole part is that mantissa shifted by
  // exponent - 152, the bits shifted out dropped.
  const std::int64_t mantissa = std::int64_t{0x800000} | fraction;
  const int shift = exponent - 152;
  // Larger values than a long integer holds are taken at its limit, so a
  // damaged file gives a clamped time instead of an undefined one.
  constexpr std::int64_t kLongMax = 2147483647;
  std::int64_t n = 0;
  if (shift >= 8) {
    n = kLongMax;
  } else if (shift >= 0) {
    n = std::min(mantissa << shift, kLongMax);
  } else if (shift > -24) {
    n = mantissa >> -shift;
  }
  return negative ? -n : n;
}

std::int64_t RoundHalfEven(std::int64_t numerator, std::int64_t denominator) {
  std::int64_t q = numerator / denominator;
  std::int64_t r = numerator % denominator;
  if (r < 0) {
    r += denominator;
    --q;
  }
  if (2 * r > denominator || (2 * r == denominator && (q % 2 != 0))) ++q;
  return q;
}

void ReadPcboardA() {
  DoorSessionRecord& s = DoorSession;
  s.SecurityLevel = 0;
  s.LocalMode = false;
  const Record r = ReadRecordOrFail("PCBOARD.SYS", "Can't read system file PCBOARD.SYS");

  std::string first;
  std::string last;
  SplitUserName(Bytes(r, 14, 25), std::string_view(" \0", 2), 17, first, last);
  s.UserFirstName = first;
  s.UserLastName = last;
  ApplyRateCode(static_cast<char>(r[10]), static_cast<char>(r[11]));
  s.GraphicsMode = r[57] == '0' ? GraphicsNone : GraphicsAnsi;

  // The minutes left: the session's seconds (Q) less what has been used
  // since the caller logged on (R - P).
  const std::int64_t p = MbfWholeNumber(r.data() + 72);
  const std::int64_t q = MbfWholeNumber(r.data() + 76);
  const std::int64_t rr = MbfWholeNumber(r.data() + 80);
  const std::int64_t minutes = RoundHalfEven(q - (rr - p), 60);
  s.TimeLimitMinutes =
      minutes > 255 ? 255 : static_cast<std::int16_t>(static_cast<std::uint8_t>(minutes));

  s.UserFirstName = UpperCase(s.UserFirstName);
  s.UserLastName = UpperCase(s.UserLastName);
}

void ReadPcboardB() {
  DoorSessionRecord& s = DoorSession;
  const Record r = ReadRecordOrFail("PCBoard.Sys", "... Unable to open pcboard.sys file...");

  std::string first(Bytes(r, 25, 15));
  const std::string_view full = Bytes(r, 84, 25);
  const std::size_t blank = full.find(' ');
  std::string last(blank == std::string_view::npos ? full : full.substr(blank + 1));
  last.resize(std::min<std::size_t>(last.size(), 17));

  std::int32_t port = ParseNumber(Bytes(r, 125, 1));
  std::string rate_text(Bytes(r, 13, 5));
  while (!rate_text.empty() && rate_text.back() == ' ') rate_text.pop_back();
  std::int32_t rate = ParseNumber(rate_text);
  if (Bytes(r, 18, 5) == "Local") rate = 0;
  if (rate == 0) port = 0;

  // Graphics codes other than "Y" are taken as no graphics.
  std::uint8_t graphics = r[11] == 'Y' ? GraphicsAnsi : GraphicsNone;
  if (s.DropFileKind == KindPcboardBRip && (r[127] & 0x02) != 0) graphics = GraphicsRip;
  const auto time = static_cast<std::int16_t>(r[109] | r[110] << 8);

  s.UserFirstName = UpperCase(TrimPadding(first));
  s.UserLastName = UpperCase(TrimPadding(last));
  s.ComPort = static_cast<std::uint8_t>(port);
  s.BaudRate = rate;
  s.GraphicsMode = graphics;
  s.TimeLimitMinutes = time;
  s.SecurityLevel = 50;
  s.LocalMode = s.ComPort == 0 || s.BaudRate == 0;
}
