/*
 * Holds the argument list and program name in globals, empty until SetProgramArguments replaces
 * both.
 */
#include "runtime/args.h"

namespace runtime {

namespace {
std::vector<std::string> g_args;
std::string g_program;
}  // namespace

void SetProgramArguments(std::vector<std::string> args, std::string program) {
  g_args = std::move(args);
  g_program = std::move(program);
}

int ParamCount() { return static_cast<int>(g_args.size()); }

std::string ParamStr(int i) {
  if (i == 0) return g_program;
  if (i < 1 || i > ParamCount()) return {};
  // With two arguments, i = 2 reads g_args[1]; the range check keeps the cast from wrapping a
  // negative index.
  return g_args[static_cast<std::size_t>(i - 1)];
}

}  // namespace runtime
