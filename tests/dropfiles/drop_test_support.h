// Shared by the drop-file tests: drop files written from inline lines, and a
// load through the real loader inside a door run.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/session.h"
#include "dropfiles/loader.h"
#include "testing/door_harness.h"

namespace drop_test {

// Lines joined with the CR LF line ends BBSes write.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A text of n lines, each empty unless given: {line number, text}.
inline std::string NumberedLines(int n, std::initializer_list<std::pair<int, std::string>> given) {
  std::vector<std::string> lines(static_cast<std::size_t>(n));
  for (const auto& [number, text] : given) lines[static_cast<std::size_t>(number - 1)] = text;
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

struct LoadResult {
  int exit_code = -1;
  bool returned = false;  // LoadDropFile came back instead of ending the program
};

// Runs LoadDropFile for kind in the harness's directory; setup runs first
// inside the run (after the units' start values) to set session fields.
inline LoadResult Load(testing_support::DoorHarness& h, std::uint8_t kind,
                       const std::function<void()>& setup = {},
                       const std::vector<std::string>& args = {}) {
  LoadResult r;
  r.exit_code = h.Run(
      [&] {
        DoorSession.DropFileKind = kind;
        if (setup) setup();
        LoadDropFile();
        r.returned = true;
      },
      args);
  return r;
}

// Every row of the local screen, joined with newlines, for "contains" checks.
inline std::string ScreenText(const testing_support::DoorHarness& h) {
  std::string s;
  for (int row = 1; row <= 25; ++row) s += h.VideoRow(row) + "\n";
  return s;
}

}  // namespace drop_test
