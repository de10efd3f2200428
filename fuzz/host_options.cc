// The host program's own options (--name=value, --machine=KEY=VALUE,...),
// on arguments split from the input at line feeds (and NUL, which ends a
// real argument).
//
// Rules checked: a refused command line gives one line that says why and
// leaves the options as they were; an accepted one hands the door every
// argument that is not a host option, untouched and in order (a lone "--"
// ends the host options; "-h" before it is --help).
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "host/options.h"

namespace fuzz_targets {

using fuzz_support::Fail;

int HostOptions(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"quilbo"};
  fuzz_support::InputReader in(data, size);
  // An argument of a real command line cannot hold NUL: it ends one too.
  while (!in.empty()) {
    std::string arg = in.Until('\n');
    for (std::size_t nul = arg.find('\0'); nul != std::string::npos; nul = arg.find('\0')) {
      args.push_back(arg.substr(0, nul));
      arg.erase(0, nul + 1);
    }
    args.push_back(arg);
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  host::Options options;
  options.charset = "before";
  std::string error;
  const bool accepted =
      host::ParseOptions(static_cast<int>(args.size()), argv.data(), options, error);
  if (!accepted) {
    if (error.empty() || error.find('\n') != std::string::npos)
      Fail("a refusal is not one line: " + error);
    if (options.charset != "before" || !options.door_args.empty()) {
      Fail("a refused command line changed the options");
    }
    return 0;
  }

  std::vector<std::string> door_args;
  bool host_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!host_end && a == "--") {
      host_end = true;
    } else if (!host_end && a == "-h") {
      // The host's help, as --help.
    } else if (host_end || a.size() < 3 || a.compare(0, 2, "--") != 0) {
      door_args.push_back(a);
    }
  }
  if (options.door_args != door_args)
    Fail("the door's arguments did not pass through untouched and in order");
  return 0;
}

}  // namespace fuzz_targets
