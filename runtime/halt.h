// Halt and the exit chain, as a Pascal-era run-time gave them to the kit.
//
// ExitProc holds the handler to run when the program ends. A unit that wants
// to run at exit saves the value it finds there and installs itself; when its
// turn comes it puts the saved value back, so the chain goes on. Halt(code)
// runs the chain once and then unwinds to main() or to a test harness, which
// sees the code. RunError(code) ends the same way with a run-time error number.
#pragma once

#include <functional>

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
// A run-time error: the chain runs and the program ends with that number.
[[noreturn]] void RunError(int code);

// Runs body as the program's main block: resets the exit chain, calls body,
// and returns the exit code (0 when body returns without halting; the chain
// runs then too, as it does when a Pascal program reaches its end).
int RunProgram(const std::function<void()>& body);

}  // namespace runtime
