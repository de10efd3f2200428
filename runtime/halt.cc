#include "runtime/halt.h"

namespace runtime {

ExitHandler ExitProc = nullptr;
int ExitCode = 0;
int ErrorCode = 0;

namespace {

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

void RunError(int code) {
  ErrorCode = code;
  Halt(code);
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
