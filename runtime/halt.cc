#include "runtime/halt.h"

#include "runtime/report.h"

namespace runtime {

ExitHandler ExitProc = nullptr;
int ExitCode = 0;
int ErrorCode = 0;

namespace {

RunErrorSink run_error_screen = nullptr;

// The run-time's names of its input/output errors.
std::string_view ErrorName(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "file access denied";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 102: return "file not assigned";
    case 103: return "file not open";
    case 104: return "file not open for input";
    case 105: return "file not open for output";
    case 106: return "invalid numeric format";
    default: return {};
  }
}

// Each handler is taken off the chain before it runs, so a handler that halts
// again only runs what is left of the chain and nothing runs twice.
void RunExitChain() {
  while (ExitProc != nullptr) {
    ExitHandler handler = ExitProc;
    ExitProc = nullptr;
    handler();
  }
}

}  // namespace

void Halt(int code) {
  ExitCode = code;
  RunExitChain();
  throw HaltUnwind{ExitCode};
}

std::string RunErrorReport(int code, std::string_view what) {
  std::string line = "Runtime error " + std::to_string(code);
  const std::string_view name = ErrorName(code);
  if (!name.empty()) {
    line += " (";
    line += name;
    line += ")";
  }
  if (!what.empty()) {
    line += ": ";
    line += what;
  }
  return line;
}

void SetRunErrorScreen(RunErrorSink sink) { run_error_screen = sink; }

// As a DOS run-time does it: the exit chain first (the port closed, the video
// mode back), then the report on what is left.
void RunError(int code, std::string_view what) {
  ErrorCode = code;
  ExitCode = code;
  RunExitChain();
  const std::string line = RunErrorReport(code, what);
  if (run_error_screen != nullptr) run_error_screen(line);
  try {
    ReportToSysop(line);
  } catch (const HaltUnwind&) {
    // A log that cannot be written ends the door too; the code stays this
    // error's.
  }
  ExitCode = code;
  throw HaltUnwind{code};
}

int RunProgram(const std::function<void()>& body) {
  ExitProc = nullptr;
  ExitCode = 0;
  ErrorCode = 0;
  try {
    body();
    RunExitChain();
    return ExitCode;
  } catch (const HaltUnwind& halt) {
    return halt.code;
  }
}

}  // namespace runtime
