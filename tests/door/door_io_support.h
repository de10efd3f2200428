// What the door_io tests share: a harness started for calling the output,
// input, status and chat units one by one, a remote session on the door's
// own UART driver over the scripted line, and the caller's screen as an
// independent terminal emulator (pyte) shows the bytes the caller got.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/session.h"
#include "testing/door_harness.h"
#include "testing/terminal_screen.h"

namespace door_io_test {

constexpr std::int64_t kSecond = testing_support::ScriptedWorld::kSecond;

class DoorIoTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The session fields every test starts from (SetUp calls it after the
  // harness started; a whole run calls it in its body).
  void Prepare();
  // Opens COM1 at 38400 bit/s through the internal UART driver and forgets
  // what the open sent.
  void GoRemote();
  // Every byte the caller has received so far.
  std::string Sent();
  // Characters of a row of the local screen, columns first..last (1-based).
  std::string Cells(int row, int first = 1, int last = 80) const;

  testing_support::DoorHarness h;
};

// Runs body and answers the code of the halt that ends it, or -1 when it
// returns without halting.
int HaltCode(const std::function<void()>& body);

// The caller's terminal, 80x25, after it received bytes (code page 437).
testing_support::TerminalScreen ReadCallerScreen(const std::string& bytes);

}  // namespace door_io_test
