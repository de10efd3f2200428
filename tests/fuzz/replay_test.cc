// Replays saved inputs through the fuzz targets, in the normal build:
// every input a fuzzer once found a fault with (cases/<target>/, each named
// after what went wrong), and the seed corpus of every target, whose inputs
// must keep every rule the target checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

using Entry = int (*)(const std::uint8_t*, std::size_t);

const std::map<std::string, Entry>& Targets() {
  static const std::map<std::string, Entry> targets = {
      {"control_file", fuzz_targets::ControlFile},
      {"command_line", fuzz_targets::CommandLine},
      {"drop_file", fuzz_targets::DropFile},
      {"tagline_file", fuzz_targets::TaglineFile},
      {"prompt_file", fuzz_targets::PromptFile},
      {"local_ansi", fuzz_targets::LocalAnsi},
      {"pipe_text", fuzz_targets::PipeText},
      {"caller_stream", fuzz_targets::CallerStream},
      {"telnet_stream", fuzz_targets::TelnetStream},
      {"host_options", fuzz_targets::HostOptions},
      {"key_decoder", fuzz_targets::KeyDecoder},
      {"utf8_decoder", fuzz_targets::Utf8Decoder},
      {"telnet_socket", fuzz_targets::TelnetSocket},
      {"dos_path", fuzz_targets::DosPath},
      {"monitor_protocol", fuzz_targets::MonitorProtocol},
  };
  return targets;
}

// A type of its own, so that the catch in ReplayAll takes broken rules and nothing else; another
// exception leaves the replay and ends the test.
struct RuleBroken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throwing unwinds out of the target back to ReplayAll, which records the failure and goes on with
// the next file.
[[noreturn]] void ThrowRuleBroken(const std::string& what) { throw RuleBroken(what); }

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs every file under dir/<target>/ through its target; answers how many.
int ReplayAll(const fs::path& dir) {
  int replayed = 0;
  // directory_iterator would throw on a missing directory; answering 0 lets each test decide what
  // that means.
  if (!fs::is_directory(dir)) return 0;
  for (const auto& target_dir : fs::directory_iterator(dir)) {
    const std::string target = target_dir.path().filename().string();
    const auto entry = Targets().find(target);
    if (entry == Targets().end()) {
      ADD_FAILURE() << "inputs for a target there is none of: " << target;
      continue;
    }
    for (const auto& file : fs::directory_iterator(target_dir.path())) {
      const std::string bytes = ReadBytes(file.path());
      SCOPED_TRACE(target + "/" + file.path().filename().string());
      try {
        entry->second(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      } catch (const RuleBroken& e) {
        ADD_FAILURE() << e.what();
      }
      // Counts the files run, those that broke a rule included.
      ++replayed;
    }
  }
  return replayed;
}

class FuzzReplay : public ::testing::Test {
 protected:
  // The handler must be in place before a target runs, and is taken back afterwards so that it
  // does not outlast the test.
  void SetUp() override { fuzz_support::SetFailureHandler(ThrowRuleBroken); }
  void TearDown() override { fuzz_support::SetFailureHandler(nullptr); }
};

// The seeds, and every input a fuzzer found a fault with once it is saved
// under tests/fuzz/cases/<target>/: the seeds alone are more than fifty, so
// the test runs whether or not a finding has been saved yet.
TEST_F(FuzzReplay, SeedsAndSavedFindingsKeepEveryRule) {
  const int seeds = ReplayAll(fs::path(QUILBO_SOURCE_DIR) / "fuzz" / "corpus");
  EXPECT_GT(seeds, 50);
  ReplayAll(fs::path(QUILBO_SOURCE_DIR) / "tests" / "fuzz" / "cases");
}

}  // namespace
