// A whole remote session traced through each of the three serial drivers,
// the trace read back from its file: every byte the caller got and sent is
// in it, in order, beside what each driver did with the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/session.h"
#include "config/control_file.h"
#include "host/trace.h"
#include "pc/machine.h"
#include "tagline/tagline.h"
#include "testing/door_harness.h"

namespace {

using testing_support::DoorHarness;

struct Driver {
  const char* name;
  bool fossil;
  bool digi;
  pc::Int14Driver resident;
  // Lines the trace of a session through it holds.
  std::vector<std::string> shows;
};

void WriteDoor(DoorHarness& harness, const Driver& d) {
  harness.WriteDriverDoor(d.resident, d.fossil, d.digi);
}

struct ReadBack {
  std::vector<std::string> lines;  // without their times
  std::string out;                 // the bytes of the "out" lines
  std::string in;
};

ReadBack Read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  ReadBack r;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::string rest = line.substr(line.find(' ', line.find_first_not_of(' ')) + 1);
    r.lines.push_back(rest);
    const bool out = rest.rfind("out     ", 0) == 0;
    if (!out && rest.rfind("in      ", 0) != 0) continue;
    std::istringstream hex(rest.substr(8, rest.find('|') - 8));
    unsigned byte = 0;
    while (hex >> std::hex >> byte) (out ? r.out : r.in) += static_cast<char>(byte);
  }
  return r;
}

bool Holds(const ReadBack& r, const std::string& start) {
  for (const std::string& line : r.lines) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

class TraceSessionTest : public ::testing::TestWithParam<Driver> {};

TEST_P(TraceSessionTest, TheTraceHoldsTheSessionAsTheCallerHadItToTheHangUp) {
  DoorHarness harness;
  WriteDoor(harness, GetParam());
  harness.world.CallerAnswers("\x1B[!", "RIPSCRIP015400");
  // The caller hangs up as the tagline is typed.
  harness.world.HangUpOn("\x1B[17;1f");
  const std::filesystem::path path = harness.dir() / "node1.trace";
  std::string why;
  // Large enough for the whole session: nothing is left out.
  auto trace = host::Trace::Open(
      path.string(), why, [&harness] { return harness.world.NowUs(); }, 64u << 20);
  ASSERT_NE(trace, nullptr) << why;
  trace->SetInt14Driver(GetParam().resident);
  ASSERT_EQ(harness.Run([&trace] {
    pc::M().SetObserver(trace.get());
    RunTaglineDoor();
  }),
            0);
  harness.machine().SetObserver(nullptr);
  trace->Close("end");
  const ReadBack r = Read(path);
  EXPECT_EQ(r.out, harness.world.Sent());
  EXPECT_EQ(r.in, "RIPSCRIP015400");
  EXPECT_EQ(r.lines.back(), "trace   end");
  for (const std::string& line : GetParam().shows) {
    EXPECT_TRUE(Holds(r, line)) << line;
  }
  // The carrier the session began with, and the hang-up.
  std::size_t up = 0;
  std::size_t down = 0;
  for (std::size_t i = 0; i < r.lines.size(); ++i) {
    if (r.lines[i] == "carrier up" && up == 0) up = i;
    if (r.lines[i] == "carrier down") down = i;
  }
  EXPECT_GT(up, 0u);
  EXPECT_GT(down, up);
  EXPECT_LE(std::filesystem::file_size(path), 64u << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, TraceSessionTest,
    ::testing::Values(Driver{"Internal",
                             false,
                             false,
                             pc::Int14Driver::kFossil,
                             {"port    3FB COM1 LCR <- 83", "port    3F8 COM1 DLL <- 03",
                              "port    3F8 COM1 THR <- 1B", "port    3FA COM1 IIR -> ",
                              "rate    38400 bit/s", "modem   DTR up, RTS up"}},
                      Driver{"Fossil",
                             true,
                             false,
                             pc::Int14Driver::kFossil,
                             {"int14   AH=04 initialise: ", "int14   AH=01 transmit: AX=011B ",
                              "int14   AH=03 status: ", "rate    38400 bit/s"}},
                      Driver{"DigiBoard",
                             false,
                             true,
                             pc::Int14Driver::kDigi,
                             {"int14   AH=0C open port: ", "int14   AH=01 send: AX=011B ",
                              "int14   AH=04 extended initialise: ", "rate    38400 bit/s"}}),
    [](const ::testing::TestParamInfo<Driver>& param) { return param.param.name; });

}  // namespace
