// Halt and the exit chain, as a Pascal-era run-time gave them to the kit.
//
// ExitProc holds the handler to run when the program ends. A unit that wants
// to run at exit saves the value it finds there and installs itself; when its
// turn comes it puts the saved value back, so the chain goes on. Halt(code)
// runs the chain once and then unwinds to main() or to a test harness, which
// sees the code. RunError(code) ends the same way with a run-time error number.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace runtime {

using ExitHandler = void (*)();

// The handler the next Halt runs; nullptr when the chain is empty.
extern ExitHandler ExitProc;
// The code the program ends with; set by Halt before the chain runs.
extern int ExitCode;
// The run-time error number of the current halt (0 for a plain Halt).
extern int ErrorCode;

// Thrown by Halt after the exit chain has run. Only RunProgram and main()
// catch it.
struct HaltUnwind {
  int code;
};

// Runs the exit chain, then ends the program with the given code.
[[noreturn]] void Halt(int code);
// A run-time error: the chain runs, the run-time reports the error ("Runtime
// error 100 (disk read error): " and what failed, when the caller says), and
// the program ends with that number.
[[noreturn]] void RunError(int code, std::string_view what = {});

// Where the report of a run-time error goes once the exit chain has run: the
// local screen, by the sink the kit sets (nullptr, the start value: nowhere);
// and, as every failure that ends the door, to the sysop's terminal and the
// log (runtime/report.h).
using RunErrorSink = void (*)(std::string_view line);
void SetRunErrorScreen(RunErrorSink sink);
// The report RunError gives for code and what.
std::string RunErrorReport(int code, std::string_view what);

// Runs body as the program's main block: resets the exit chain, calls body,
// and returns the exit code (0 when body returns without halting; the chain
// runs then too, as it does when a Pascal program reaches its end).
int RunProgram(const std::function<void()>& body);

}  // namespace runtime
