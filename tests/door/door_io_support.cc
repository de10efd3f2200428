#include "door_io_support.h"

#include "comm/front.h"
#include "localscreen/console.h"
#include "runtime/halt.h"

namespace door_io_test {

void DoorIoTest::SetUp() {
  h.Start();
  Prepare();
}

void DoorIoTest::Prepare() {
  DoorSession.LocalMode = true;
  DoorSession.ScreenRows = 25;
  // Row 25 stays outside the text window for the status line, so scrolling or clearing text does
  // not touch it.
  ConsoleWindow(1, 1, 80, 24);
  // An hour for the caller from the World's start, 10:00:00; the status
  // line's first full drawing (which colours the caller's line too) is left
  // to the tests of the status line.
  DoorSession.TimeLimitMinutes = 60;
  DoorSession.StartHour = 10;
  DoorSession.StartMinute = 0;
  DoorSession.StartSecond = 0;
  DoorSession.StatusRedraw = false;
  DoorSession.UserFirstName = "JOHN";
  DoorSession.UserLastName = "SMITH";
}

// The driver is selected before the port is opened, and the rate is set on the open port. The sent
// bytes are cleared last, so a test sees only its own output.
void DoorIoTest::GoRemote() {
  DoorSession.LocalMode = false;
  CommSelectInternal();
  CommOpen(1);
  CommSetRate(38400);
  ASSERT_TRUE(CommOpenOk);
  h.world.ClearSent();
}

std::string DoorIoTest::Sent() {
  // Output may still be queued in the driver and has to go onto the line before it can be
  // compared. A local session has no port to drain.
  if (!DoorSession.LocalMode) CommDrainOutput();
  return h.world.Sent();
}

std::string DoorIoTest::Cells(int row, int first, int last) const {
  // Columns 73 to 77 become offset 72 and length 5.
  return h.VideoRow(row).substr(static_cast<std::size_t>(first - 1),
                                static_cast<std::size_t>(last - first + 1));
}

// Only the halt's own exception is caught; others, such as a script that ran out of keys, pass
// through to the test.
int HaltCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const runtime::HaltUnwind& halt) {
    return halt.code;
  }
  return -1;
}

testing_support::TerminalScreen ReadCallerScreen(const std::string& bytes) {
  return testing_support::ReadTerminalScreen(bytes, 80, 25,
                                             testing_support::TerminalCharset::kCp437);
}

}  // namespace door_io_test
