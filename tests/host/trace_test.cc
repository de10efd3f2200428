// The trace file as a sysop reads it: lines written by the trace's own
// events on a clock the test moves, read back from a real file.
#include "host/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds one test's trace path and its hand-moved clock. The clock given to the trace reads now_us
// through this object, so declare it before the trace and keep it in place until the trace is
// gone.
struct TraceFile {
  std::filesystem::path dir;
  std::filesystem::path path;
  std::int64_t now_us = 0;

  TraceFile() {
    // The process id and the test name keep tests running side by side out of each other's
    // directory. Cases within one test share the path, so each must destroy its TraceFile before
    // the next begins.
    dir = std::filesystem::temp_directory_path() /
          ("quilbo_trace_test." + std::to_string(::getpid()) + "." +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    path = dir / "node1.trace";
  }
  ~TraceFile() { std::filesystem::remove_all(dir); }

  std::unique_ptr<host::Trace> Open(std::size_t limit = host::Trace::kLimitBytes) {
    std::string why;
    auto trace = host::Trace::Open(
        path.string(), why, [this] { return now_us; }, limit);
    EXPECT_NE(trace, nullptr) << why;
    return trace;
  }

  // Reads the file afresh on every call, so it shows only what the trace has written out by then;
  // call Waiting or Close first.
  std::string Text() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The lines after the two heading ones, without their times.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // Times are padded on the left, so the search skips the leading blanks, finds the blank that
      // ends the time and keeps what follows: "     2.500042 start   x" becomes "start   x".
      lines.push_back(line.substr(line.find(' ', line.find_first_not_of(' ')) + 1));
    }
    return lines;
  }
};

// The other registers keep their defaults, which the INT 14h case expects to print as 0000.
pc::Registers Regs(std::uint16_t ax, std::uint16_t dx) {
  pc::Registers r;
  r.ax = ax;
  r.dx = dx;
  return r;
}

TEST(Trace, EachEventIsOneLineAsASysopReadsIt) {
  struct Case {
    const char* what;
    // The second argument is the file's own now_us, so adding to it moves the time the trace reads
    // for its next event.
    std::function<void(host::Trace&, std::int64_t&)> events;
    std::vector<std::string> lines;  // the last one is the trace's end
  };
  const Case cases[] = {
      {"register names follow the divisor latch bit",
       [](host::Trace& t, std::int64_t&) {
         // 83 has bit 7 set, which turns 2F8 and 2F9 into the divisor bytes DLL and DLM; 03 clears
         // it, and 2F8 is THR again. Port 61 is expected with its number alone.
         t.PortWritten(0x2FB, 0x83);
         t.PortWritten(0x2F8, 0x03);
         t.PortWritten(0x2F9, 0x00);
         t.PortWritten(0x2FB, 0x03);
         t.PortWritten(0x2F8, 0x41);
         t.PortRead(0x2FA, 0x02);
         t.PortWritten(0x20, 0x20);
         t.PortRead(0x61, 0xFF);
       },
       {"port    2FB COM2 LCR <- 83", "port    2F8 COM2 DLL <- 03", "port    2F9 COM2 DLM <- 00",
        "port    2FB COM2 LCR <- 03", "port    2F8 COM2 THR <- 41", "port    2FA COM2 IIR -> 02",
        "port    020 PIC1 command <- 20", "port    061 -> FF"}},
      {"an INT 14h call shows what it asked and what changed",
       [](host::Trace& t, std::int64_t&) {
         // Only registers that differ are listed after the arrow: here AX went from 0300 to 6088.
         // With none changed the line ends "as it was".
         t.Int14Called(Regs(0x0300, 0), Regs(0x6088, 0));
         t.Int14Called(Regs(0x0541, 1), Regs(0x0541, 1));
       },
       {"int14   AH=03 status: AX=0300 BX=0000 CX=0000 DX=0000 -> AX=6088",
        "int14   AH=05 deinitialise: AX=0541 BX=0000 CX=0000 DX=0001 -> as it was"}},
      {"bytes go sixteen to a line, one way, within a millisecond",
       [](host::Trace& t, std::int64_t& now) {
         // The 27 characters make one line of 16 and one of 11. The first received byte then ends
         // the outgoing line, and the 1500 microsecond step puts 'n' on a line of its own.
         for (const char c : std::string("Hello, caller! How are you?")) t.LineSent(c);
         t.LineReceived('y');
         t.LineReceived(0x0D);
         now += 1500;
         t.LineReceived('n');
       },
       {"out     48 65 6C 6C 6F 2C 20 63 61 6C 6C 65 72 21 20 48 |Hello, caller! H|",
        "out     6F 77 20 61 72 65 20 79 6F 75 3F                |ow are you?|",
        "in      79 0D                                           |y.|",
        "in      6E                                              |n|"}},
      {"a loop's status reads are written twice, then counted",
       [](host::Trace& t, std::int64_t& now) {
         // Two reads are written and 498 counted. The next loop opens with the same read at 5000
         // microseconds, making it 499 more, the last at 0.005000.
         for (int i = 0; i < 500; ++i) {
           t.PortRead(0x3FD, 0x60);
           now += 10;
         }
         // The first MSR read ends the single-line run, so the repeating pair is MSR then LSR.
         // After two written pairs, 47 more end with the LSR read at 5490 microseconds. The 50th
         // MSR read has no LSR after it and is written out when the carrier event comes.
         for (int i = 0; i < 50; ++i) {
           t.PortRead(0x3FD, 0x60);
           t.PortRead(0x3FE, 0xB0);
           now += 10;
         }
         t.LineCarrierSeen(false);
       },
       {"port    3FD COM1 LSR -> 60", "port    3FD COM1 LSR -> 60",
        "repeat  the line above 499 times more, the last at 0.005000", "port    3FE COM1 MSR -> B0",
        "port    3FD COM1 LSR -> 60", "port    3FE COM1 MSR -> B0", "port    3FD COM1 LSR -> 60",
        "repeat  the 2 lines above 47 times more, the last at 0.005490",
        "port    3FE COM1 MSR -> B0", "carrier down"}},
      {"a pass of a repeat that does not come round is written as it came",
       [](host::Trace& t, std::int64_t&) {
         for (int i = 0; i < 3; ++i) {
           t.PortRead(0x3FD, 0x60);
           t.PortRead(0x3FE, 0xB0);
         }
         // This could start a fourth pass, but the write to 3F8 breaks it. The count therefore
         // stays at one further pass, and this read gets its own line after the repeat line.
         t.PortRead(0x3FD, 0x60);
         t.PortWritten(0x3F8, 0x41);
       },
       {"port    3FD COM1 LSR -> 60", "port    3FE COM1 MSR -> B0", "port    3FD COM1 LSR -> 60",
        "port    3FE COM1 MSR -> B0", "repeat  the 2 lines above once more, the last at 0.000000",
        "port    3FD COM1 LSR -> 60", "port    3F8 COM1 THR <- 41"}},
      {"the line's own changes",
       [](host::Trace& t, std::int64_t&) {
         t.LineModemControlSet(true, false);
         t.LineRateSet(38400);
         t.LineCarrierSeen(true);
         t.LineCtsSeen(false);
         t.LineInputDiscarded(12);
         t.Note("report", "The caller hung up");
       },
       {"modem   DTR up, RTS down", "rate    38400 bit/s", "carrier up", "cts     down",
        "discard 12 bytes from the caller thrown away unread", "report  The caller hung up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceFile file;
    auto trace = file.Open();
    c.events(*trace, file.now_us);
    // Close also writes out what is still being gathered, such as the lone 'n' of the bytes case,
    // ahead of its own last line.
    trace->Close("end");
    std::vector<std::string> expected = c.lines;
    expected.emplace_back("trace   end");
    EXPECT_EQ(file.Lines(), expected) << file.Text();
  }
}

TEST(Trace, EveryLineBeginsWithItsTimeAndTheFileWithWhatItIs) {
  TraceFile file;
  // A file that was there already (an earlier trace, wider open) is made
  // anew.
  std::ofstream(file.path) << "an earlier trace\n";
  // Starting from the wider 0644 makes the mode check below prove that an existing file's
  // permissions are not kept.
  std::filesystem::permissions(file.path, std::filesystem::perms(0644));
  auto trace = file.Open();
  file.now_us = 2'500'042;
  trace->Note("start", "quilbo --trace=node1.trace");
  trace->Close("end: exit code 0");
  const std::string text = file.Text();
  EXPECT_EQ(text.rfind("# Quilbo trace, begun ", 0), 0u) << text;
  EXPECT_EQ(text.find("an earlier trace"), std::string::npos) << text;
  EXPECT_NE(text.find("\n     2.500042 start   quilbo --trace=node1.trace\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n     2.500042 trace   end: exit code 0\n"), std::string::npos) << text;
  // It holds what the caller typed: only its owner may read it.
  struct stat st {};
  ASSERT_EQ(::stat(file.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Reads the file while the trace is still open. Waiting must bring out even a byte line with one
// of its sixteen places filled, and it adds no end line.
TEST(Trace, WrittenBeforeTheProgramWaits) {
  TraceFile file;
  auto trace = file.Open();
  trace->PortRead(0x3FE, 0xB0);
  trace->LineSent('A');
  trace->Waiting();
  const std::vector<std::string> lines = file.Lines();
  EXPECT_EQ(lines,
            (std::vector<std::string>{"port    3FE COM1 MSR -> B0",
                                      "out     41                                              "
                                      "|A|"}));
}

TEST(Trace, KeepsItsBeginningAndItsEndWithinTheLimit) {
  constexpr std::size_t kLimit = 64u << 10;
  constexpr int kNotes = 20'000;
  TraceFile file;
  auto trace = file.Open(kLimit);
  for (int i = 0; i < kNotes; ++i) {
    // The clock moves before the note is written, so note i carries the time i + 1 seconds. The
    // times checked in the marker depend on this.
    file.now_us += 1'000'000;
    trace->Note("note", std::to_string(i));
    // The file stays within its limit at every moment, not only at the end.
    if (i % 997 == 0) {
      // The size on disk counts only what has been written out, so Waiting comes before the check.
      trace->Waiting();
      ASSERT_LE(std::filesystem::file_size(file.path), kLimit) << i;
    }
  }
  trace->Close("end");
  EXPECT_EQ(trace->error(), "");
  ASSERT_LE(std::filesystem::file_size(file.path), kLimit);
  const std::vector<std::string> lines = file.Lines();
  ASSERT_GT(lines.size(), 3u);
  // The beginning is there from the first note, then one line says what
  // is left out, then the notes come up to the last one and the end.
  std::size_t i = 0;
  // Stops at the first line that is not the next note in order, leaving i as both the number of
  // notes in the beginning and the index of the marker.
  for (; i < lines.size() && lines[i] == "note    " + std::to_string(i); ++i) {
  }
  const int last_of_head = static_cast<int>(i) - 1;
  ASSERT_GT(last_of_head, 100);
  ASSERT_LT(i, lines.size());
  const std::string& marker = lines[i];
  ASSERT_EQ(marker.rfind("trace   ", 0), 0u) << marker;
  // The kind of line fills eight columns, so the note's number starts at offset 8.
  const int first_of_tail = std::stoi(lines[i + 1].substr(8));
  // If the beginning ended at note 900 and the end started at note 18000, 17099 notes would be
  // left out, timed from 902.000000 to 18000.000000.
  const int left_out = first_of_tail - last_of_head - 1;
  EXPECT_EQ(marker.rfind("trace   " + std::to_string(left_out) + " lines (", 0), 0u)
      << marker << " after note " << last_of_head << ", before note " << first_of_tail;
  EXPECT_NE(marker.find("left out here, from " + std::to_string(last_of_head + 2) + ".000000 to " +
                        std::to_string(first_of_tail) + ".000000"),
            std::string::npos)
      << marker;
  // The last line is the trace's end, not a note, so the loop stops one short of it.
  for (std::size_t j = i + 1; j + 1 < lines.size(); ++j) {
    EXPECT_EQ(lines[j], "note    " + std::to_string(first_of_tail + static_cast<int>(j - i - 1)));
  }
  EXPECT_EQ(lines[lines.size() - 2], "note    " + std::to_string(kNotes - 1));
  EXPECT_EQ(lines.back(), "trace   end");
  // The most recent part is at least three eighths of the limit.
  const std::string text = file.Text();
  // Counts from just past the marker's line break, so neither the beginning nor the marker adds to
  // the size. For this limit the end part must hold at least 24576 bytes.
  const std::size_t tail = text.find('\n', text.find(marker)) + 1;
  EXPECT_GE(text.size() - tail, kLimit * 3 / 8);
}

TEST(Trace, AFileThatCannotBeMadeIsSaid) {
  struct Case {
    const char* path;
    const char* why;
  };
  // A device may be the caller's line: nothing of the trace goes there.
  const Case cases[] = {{"/nonexistent-directory/node1.trace", "No such file"},
                        {"/dev/null", "not a regular file"},
                        {"/tmp", "Is a directory"}};
  for (const Case& c : cases) {
    // A fresh string for each case keeps an earlier case's reason from satisfying this one.
    std::string why;
    EXPECT_EQ(host::Trace::Open(c.path, why), nullptr) << c.path;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
  }
}

}  // namespace
