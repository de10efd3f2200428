// The quilbo program: wires the door to this Linux machine (host options,
// DOS paths, signals, the caller's line, the sysop's terminal), builds the
// emulated PC, starts the units and runs the door's main block through the
// exit chain.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "door/startup.h"
#include "door/units.h"
#include "host/charset.h"
#include "host/dos_path.h"
#include "host/lines.h"
#include "host/options.h"
#include "host/real_world.h"
#include "host/screen_dump.h"
#include "host/screen_png.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "runtime/args.h"
#include "runtime/files.h"
#include "runtime/halt.h"
#include "tagline/tagline.h"

#ifndef QUILBO_VERSION
#define QUILBO_VERSION "0.1.0"
#endif

namespace {

host::RealWorld* the_world = nullptr;
std::string caller_charset;
// The handle carries plain bytes unless --telnet says otherwise: some BBSes
// hand over a proxy from which they have already removed telnet, where
// negotiation would reach the caller as garbage.
bool caller_telnet = false;

// The line a BBS hands over by its handle in DOOR32.SYS, in the caller's
// character set like any other line.
void PlugInDoor32Line(std::int32_t handle) {
  if (the_world == nullptr) return;
  the_world->SetLine([handle] {
    return host::WithCharset(host::LineFromDescriptor(handle, caller_telnet), caller_charset);
  });
}

bool EndsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png";
}

// The local screen as the program left it: a picture for a name ending in
// .png, else the text and attribute dump.
void WriteDump(const std::uint8_t* cells, const std::string& path) {
  if (EndsWithPng(path)) {
    std::string why;
    if (!host::WriteScreenPng(cells, path, why)) {
      std::fprintf(stderr, "quilbo: cannot write the screen picture %s: %s\n", path.c_str(),
                   why.c_str());
    }
  } else if (!host::WriteScreenDump(cells, path)) {
    std::fprintf(stderr, "quilbo: cannot write the screen dump %s: %s\n", path.c_str(),
                 std::strerror(errno));
  }
}

void PrintUsage() {
  std::printf(
      "usage: quilbo [--option=value ...] [/door options]\n"
      "\n"
      "Runs the Quilbo tagline door for one caller. The door's own options\n"
      "(/L local logon, /N node, /P drop-file path, /M control-file suffix,\n"
      "/? their help screen, ...) pass through as they are.\n"
      "\n"
      "%s",
      host::OptionsHelp().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "quilbo: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    PrintUsage();
    return 0;
  }
  if (options.version) {
    std::printf("quilbo %s\n", QUILBO_VERSION);
    return 0;
  }

  const auto drives = options.drives;
  runtime::SetPathMapper(
      [drives](std::string_view dos_path) { return host::MapDosPath(dos_path, drives); });
  host::InstallSignalHandlers();

  caller_charset = options.charset;
  caller_telnet = options.telnet;
  std::unique_ptr<host::Line> line =
      host::WithCharset(host::OpenLine(options, error), caller_charset);
  if (!line) {
    std::fprintf(stderr, "quilbo: %s\n", error.c_str());
    return 2;
  }

  host::RealWorld world(options, std::move(line));
  world.SetTerminateHandler([] { runtime::Halt(0); });
  // Counting the lines of a huge tagline file has no wait in it: the read
  // itself takes up a signal to end.
  runtime::SetLongReadCheck([&world] { world.TakeUpTerminate(); });
  the_world = &world;
  // A line given on the command line wins over the one DOOR32.SYS names.
  Door32LineHook = options.line_given ? nullptr : PlugInDoor32Line;

  int code = 0;
  {
    pc::Machine machine(world, options.profile);
    pc::CurrentMachine current(machine);
    runtime::SetProgramArguments(options.door_args);
    StartUnits();
    code = runtime::RunProgram(RunTaglineDoor);
    world.Shutdown();
    if (!options.screen_dump.empty()) WriteDump(machine.VideoMemory(), options.screen_dump);
  }
  Door32LineHook = nullptr;
  the_world = nullptr;
  return code;
}
