// The command line parse on arguments split from the input at blanks, as
// DOS splits a command line, and the control file name built from the
// result.
//
// Rules checked: the parse returns, or ends the program with exit code 0
// for /?; the locked rate is the number of the last /B value (a value that
// is not a number gives 0); the drop-file path is empty or ends in a
// backslash (unless it fills its 255 characters); the suffix is at most 2
// characters and lands in the control file name in front of its extension.
#include <optional>
#include <string>
#include <vector>

#include "base/session.h"
#include "config/command_line.h"
#include "config/control_file.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "runtime/args.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> args;
  std::string arg;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!arg.empty()) args.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  if (!arg.empty()) args.push_back(arg);
  return args;
}

// The number of a value, worked out on its own: blanks, a sign, decimal
// digits or "$" and hexadecimal digits, nothing else. Empty when the value
// is a number too large to say what the parser must give (hexadecimal past
// 7FFFFFFFh, which a reader may take as a bit pattern).
std::optional<std::int64_t> ReferenceNumber(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  int base = 10;
  if (i < v.size() && v[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == v.size()) return 0;
  std::int64_t value = 0;
  bool too_large = false;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return 0;
    if (!too_large) value = value * base + d;
    if (value > 0xFFFFFFFFLL) too_large = true;
  }
  if (base == 16 && (too_large || value > 0x7FFFFFFF)) return std::nullopt;
  if (too_large) return 0;
  const std::int64_t n = negative ? -value : value;
  if (n < -2147483648LL || n > 2147483647LL) return 0;
  return n;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

int CommandLine(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Reset(30 * fuzz_support::kSecond);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::vector<std::string> args = SplitAtBlanks(std::string_view(input).substr(0, newline));
  // What follows a line feed is a control file name to put the suffix in.
  const std::string name = newline == std::string::npos ? "Door.Ctl" : input.substr(newline + 1);

  bool returned = false;
  std::string with_suffix;
  const fuzz_support::RunResult run = fuzz_support::RunDoor(
      [&] {
        ParseCommandLine();
        returned = true;
        with_suffix = ApplyControlFileSuffix(name);
      },
      args);
  if (run.script_exhausted) Fail("the command line parse waited for ever");
  if (run.exit_code != 0) Fail("the command line parse ended with a code other than 0");

  bool help = false;
  std::optional<std::string> last_b;
  for (const std::string& a : args) {
    const std::string u = Upper(a);
    if (u.size() >= 2 && u[0] == '/' && u[1] == '?') help = true;
    if (!help && u.size() >= 2 && u[0] == '/' && u[1] == 'B') last_b = u.substr(2);
  }
  if (returned == help)
    Fail(help ? "/? did not end the program" : "the parse ended the program without /?");
  if (!returned) return 0;

  const DoorSessionRecord& s = DoorSession;
  if (last_b) {
    const std::optional<std::int64_t> expected = ReferenceNumber(*last_b);
    if (expected && s.LockedBaud != *expected) Fail("/B value parsed to the wrong number");
  }
  // A path that fills all 255 characters has no room left for the backslash.
  if (!s.DropFilePath.empty() && s.DropFilePath.size() < 255 &&
      s.DropFilePath.view().back() != '\\') {
    Fail("drop-file path without a backslash");
  }
  if (s.ControlFileSuffix.size() > 2) Fail("control file suffix longer than 2");
  if (s.CommandLineMode > CommandLineMaintenance) Fail("mode out of range");
  if (with_suffix.size() > 67 + 8 + 2 + 4) Fail("control file name longer than DOS allows");
  if (with_suffix.find(s.ControlFileSuffix.view()) == std::string::npos)
    Fail("suffix missing from the name");
  return 0;
}

}  // namespace fuzz_targets
