/*
 * Turns a comma-separated list of KEY=VALUE settings into changes to a machine profile. Items are
 * applied from left to right to a working copy, so a repeated key takes its last value. Version
 * defaults that depend on the multitasker are filled in after the whole list is read, which makes
 * the order of the keys irrelevant to them. The first bad item stops the parse with a message in
 * error and leaves the caller's profile as it was.
 */
#include <charconv>
#include <string>

#include "pc/machine.h"

namespace pc {

namespace {

// Splits at the first dot; without one the minor is 0. The minor is a plain integer, not a decimal
// fraction: "3.3" gives 3 and 3, "3.30" gives 3 and 30. The outputs are written only on success.
bool ParseVersion(std::string_view v, int& major, int& minor) {
  const std::size_t dot = v.find('.');
  std::string_view a = v.substr(0, dot);
  std::string_view b = dot == std::string_view::npos ? std::string_view("0") : v.substr(dot + 1);
  int x = 0, y = 0;
  auto r1 = std::from_chars(a.data(), a.data() + a.size(), x);
  auto r2 = std::from_chars(b.data(), b.data() + b.size(), y);
  // from_chars stops quietly at the first character it can't use, so the end pointers must be
  // checked too: "5.0x" and "5.0.1" fail here.
  if (a.empty() || b.empty() || r1.ec != std::errc() || r1.ptr != a.data() + a.size() ||
      r2.ec != std::errc() || r2.ptr != b.data() + b.size() || x < 1 || x > 99 || y < 0 || y > 99) {
    return false;
  }
  major = x;
  minor = y;
  return true;
}

// Both bounds are inclusive, and out keeps its value on failure.
bool ParseInt(std::string_view v, int lo, int hi, int& out) {
  int x = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || x < lo || x > hi) {
    return false;
  }
  out = x;
  return true;
}

}  // namespace

bool ParseProfile(std::string_view spec, Profile& profile, std::string& error) {
  Profile p = profile;
  bool dos_given = false;
  bool true_given = false;
  while (!spec.empty()) {
    const std::size_t comma = spec.find(',');
    std::string_view item = spec.substr(0, comma);
    // Dropping the comma with the item lets doubled or trailing commas yield empty items, which
    // are skipped.
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    if (item.empty()) continue;
    // Only the first '=' separates, so a value may itself contain '=', but never a comma.
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      error = "--machine: '" + std::string(item) + "' is not KEY=VALUE";
      return false;
    }
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    auto bad = [&] {
      error = "--machine: bad value '" + std::string(value) + "' for " + std::string(key);
      return false;
    };
    if (key == "dos") {
      if (!ParseVersion(value, p.dos_major, p.dos_minor)) return bad();
      dos_given = true;
    } else if (key == "true-dos") {
      if (!ParseVersion(value, p.true_major, p.true_minor)) return bad();
      true_given = true;
    } else if (key == "multitasker") {
      if (value == "none")
        p.multitasker = Multitasker::kNone;
      else if (value == "desqview")
        p.multitasker = Multitasker::kDesqview;
      else if (value == "windows")
        p.multitasker = Multitasker::kWindows;
      else if (value == "os2")
        p.multitasker = Multitasker::kOs2;
      else if (value == "nt")
        p.multitasker = Multitasker::kWindowsNt;
      else
        return bad();
    } else if (key == "desqview") {
      int major = 0, minor = 0;
      if (!ParseVersion(value, major, minor)) return bad();
      // Major in the high byte, minor in the low: 2.42 becomes 0x022A. Dos21 hands this word out
      // in BX.
      p.desqview_version = static_cast<std::uint16_t>((major << 8) | minor);
    } else if (key == "video") {
      if (value == "vga")
        p.video = VideoAdapter::kVga;
      else if (value == "ega")
        p.video = VideoAdapter::kEga;
      else if (value == "cga")
        p.video = VideoAdapter::kCga;
      else if (value == "mono")
        p.video = VideoAdapter::kMono;
      else
        return bad();
    } else if (key == "int14") {
      if (value == "fossil")
        p.int14 = Int14Driver::kFossil;
      else if (value == "digi")
        p.int14 = Int14Driver::kDigi;
      else if (value == "none")
        p.int14 = Int14Driver::kNone;
      else
        return bad();
    } else if (key == "fossil-id") {
      if (value.size() > 255) return bad();
      p.fossil_id = std::string(value);
    } else if (key == "digi-name") {
      if (value.size() > 255) return bad();
      p.digi_name = std::string(value);
    } else if (key == "digi-adapter") {
      if (!ParseInt(value, 0, 255, p.digi_adapter)) return bad();
    } else {
      error = "--machine: unknown key '" + std::string(key) + "'";
      return false;
    }
  }
  // An OS/2 DOS box reports DOS 10 or 20; an NT DOS box reports DOS 5.00 and
  // true version 5.50. Versions given outright win.
  if (p.multitasker == Multitasker::kOs2 && !dos_given) {
    p.dos_major = 20;
    p.dos_minor = 30;
  }
  // The two versions default independently: with dos=6.22 alone, the true version still becomes
  // 5.50.
  if (p.multitasker == Multitasker::kWindowsNt) {
    if (!dos_given) {
      p.dos_major = 5;
      p.dos_minor = 0;
    }
    if (!true_given) {
      p.true_major = 5;
      p.true_minor = 50;
    }
  } else if (dos_given && !true_given) {
    // Outside NT, a DOS version given alone also sets the true version, so the two agree.
    p.true_major = p.dos_major;
    p.true_minor = p.dos_minor;
  }
  profile = p;
  return true;
}

}  // namespace pc
