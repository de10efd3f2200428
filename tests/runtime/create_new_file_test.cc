/*
 * Calls runtime::CreateNewFileWith on real files and checks that it creates a file once, refuses
 * when the path is taken or its directory is missing, and adds nothing else to the directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/files.h"

namespace {

std::string Slurp(const std::filesystem::path& p) {
  // Binary mode keeps CR LF as stored, so the comparison covers the exact bytes.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CreateNewFileWith, MakesTheFileWholeOnlyWhenItIsNotThereAndLeavesNothingElse) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quilbo-create-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "DoOR.LOG";
  EXPECT_TRUE(runtime::CreateNewFileWith(log.string(), "header\r\n"));
  EXPECT_FALSE(runtime::CreateNewFileWith(log.string(), "second header\r\n"));
  EXPECT_EQ(Slurp(log), "header\r\n");
  // No helper file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  EXPECT_FALSE(runtime::CreateNewFileWith((dir / "no-such-dir" / "x").string(), "x"));
  std::filesystem::remove_all(dir);
}

}  // namespace
