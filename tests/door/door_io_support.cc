/*
 * Brings the door's session into a known state for each test and turns the bytes a caller received
 * into a screen that can be compared cell by cell. A test starts in local mode; GoRemote switches
 * the shared DoorSession to a caller on the scripted line, and Sent then collects what went out.
 * ReadCallerScreen hands those bytes to a Python child process running pyte and parses its printed
 * answer, so the script's output format and the parser must be changed together.
 */
#include "door_io_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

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

namespace {

// Feeds the bytes to pyte and prints the screen: 25 text rows, the cursor,
// then for every row each cell's foreground, background, bold and blink.
constexpr const char* kPyteScript = R"(
import sys, pyte, pyte.graphics
# This pyte keeps no blink attribute: let SGR 5 and 25 set and clear the
# italics flag instead, which the door never uses, and read it as blink.
pyte.graphics.TEXT[5] = '+italics'
pyte.graphics.TEXT[25] = '-italics'
screen = pyte.Screen(80, 25)
stream = pyte.ByteStream(screen)
data = open(sys.argv[1], 'rb').read()
stream.feed(data.decode('cp437').encode('utf-8'))
out = sys.stdout.buffer
for y in range(25):
    row = ''.join(screen.buffer[y][x].data for x in range(80))
    out.write(row.encode('cp437', errors='replace') + b'\n')
out.write(b'%d %d\n' % (screen.cursor.x + 1, screen.cursor.y + 1))
def cell(c):
    return '%s/%s/%s%s' % (c.fg, c.bg, 'b' if c.bold else '-', 'k' if c.italics else '-')
for y in range(25):
    out.write(' '.join(cell(screen.buffer[y][x]) for x in range(80)).encode() + b'\n')
)";

std::string Python() {
  // pyte is installed for the system's interpreter.
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

}  // namespace

CallerScreen ReadCallerScreen(const std::string& bytes) {
  // An array and not a literal, because mkstemp writes the final name over the X's and creates the
  // file.
  char templ[] = "/tmp/quilbo-pyte-XXXXXX";
  const int fd = ::mkstemp(templ);
  EXPECT_GE(fd, 0);
  ::close(fd);
  const std::string data_path = templ;
  const std::string script_path = data_path + ".py";
  // The unnamed streams are closed at the end of their statements, so both files are complete
  // before the interpreter starts. Binary mode keeps the caller's line ends as they were sent.
  std::ofstream(data_path, std::ios::binary) << bytes;
  std::ofstream(script_path) << kPyteScript;
  const std::string command = Python() + " " + script_path + " " + data_path;
  std::string output;
  // If the command cannot be started, output stays empty and the row count check at the end
  // reports it.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    ::pclose(p);
  }
  // By now pclose has waited for the child, which no longer needs the files.
  std::filesystem::remove(data_path);
  std::filesystem::remove(script_path);

  CallerScreen screen;
  std::istringstream in(output);
  std::string line;
  for (int y = 0; y < 25 && std::getline(in, line); ++y) screen.rows.push_back(line);
  in >> screen.cursor_column >> screen.cursor_row;
  // Reading the numbers leaves the end of the cursor line behind; unless it is taken here, the
  // first row of cells would come out empty and the rest shift down by one.
  std::getline(in, line);
  for (int y = 0; y < 25 && std::getline(in, line); ++y) {
    std::istringstream cells(line);
    std::vector<CallerCell> row;
    std::string token;
    while (cells >> token) {
      CallerCell c;
      // In "brown/default/b-" the slashes are at 5 and 13: the background is the 7 characters from
      // 6, bold is at 14 and blink at 15.
      const std::size_t a = token.find('/');
      const std::size_t b = token.find('/', a + 1);
      c.fg = token.substr(0, a);
      c.bg = token.substr(a + 1, b - a - 1);
      c.bold = token.size() > b + 1 && token[b + 1] == 'b';
      c.blink = token.size() > b + 2 && token[b + 2] == 'k';
      row.push_back(c);
    }
    screen.cells.push_back(row);
  }
  // The check does not stop the test, so whatever was read is still returned; the message carries
  // the raw output to show what the child printed.
  EXPECT_EQ(screen.rows.size(), 25u) << "pyte did not answer: " << output;
  return screen;
}

}  // namespace door_io_test
