#include "host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace host {

volatile std::sig_atomic_t g_hangup_arrived = 0;

namespace {

volatile std::sig_atomic_t g_terminate = 0;
volatile std::sig_atomic_t g_terminate_signal = 0;
int g_wake_read = -1;
int g_wake_write = -1;
std::atomic<EmergencyRestore> g_restore{nullptr};
std::atomic<EmergencyRestore> g_line_restore{nullptr};
std::atomic<EmergencyRestore> g_cleanup{nullptr};

// Signals whose default ends the program, without the exit chain.
// (SIGXFSZ is ignored: a write past the size limit fails instead.)
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGSEGV,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS};

void RunEmergencyWork() {
  if (EmergencyRestore restore = g_restore.load()) restore();
  if (EmergencyRestore restore = g_line_restore.load()) restore();
  if (EmergencyRestore cleanup = g_cleanup.load()) cleanup();
}

// Puts things back, then lets the signal end the program as it would have
// (the handler is installed to run once).
void OnFatal(int sig) {
  const int saved = errno;
  RunEmergencyWork();
  errno = saved;
  ::raise(sig);
}

void Wake() {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already wakes the wait; the byte is only a signal.
  [[maybe_unused]] const ssize_t n = ::write(g_wake_write, &byte, 1);
  errno = saved;
}

void OnTerminate(int sig) {
  if (g_terminate != 0) {
    // Asked twice: the first request is still being handled, or the
    // program has not come to a wait to take it up. End now, with the
    // terminal put back.
    RunEmergencyWork();
    // End by the signal itself, so the parent sees what ended it.
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }
  g_terminate_signal = sig;
  g_terminate = 1;
  Wake();
}

void OnHangup(int) {
  g_hangup_arrived = 1;
  Wake();
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (g_wake_read >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_wake_read = fds[0];
  g_wake_write = fds[1];
  for (const int sig : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                        SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT}) {
    Install(sig, OnTerminate);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Install(sig, OnTerminate);
  Install(SIGHUP, OnHangup);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // A file grown to the size limit (RLIMIT_FSIZE) fails its write with
  // EFBIG, which the log takes as a full disk, instead of ending the door.
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  for (int sig : kFatalSignals) {
    // Left alone when something else (a sanitizer, a debugger's parent)
    // already handles or ignores it.
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction fatal {};
    fatal.sa_handler = OnFatal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &fatal, nullptr);
  }
}

bool TerminateRequested() { return g_terminate != 0; }
int TerminateSignal() { return g_terminate_signal; }

std::string SignalName(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  if (const char* abbrev = ::sigabbrev_np(sig)) return std::string("SIG") + abbrev;
  return "signal " + std::to_string(sig);
}
void ClearHangup() { g_hangup_arrived = 0; }
int SignalWakeFd() { return g_wake_read; }

void DrainSignalWake() {
  if (g_wake_read < 0) return;
  char buffer[64];
  while (::read(g_wake_read, buffer, sizeof buffer) > 0) {
  }
}

void ResetSignalFlags() {
  g_terminate = 0;
  g_terminate_signal = 0;
  g_hangup_arrived = 0;
  DrainSignalWake();
}

void SetEmergencyRestore(EmergencyRestore restore) { g_restore.store(restore); }
void SetEmergencyLineRestore(EmergencyRestore restore) { g_line_restore.store(restore); }
void SetEmergencyCleanup(EmergencyRestore cleanup) { g_cleanup.store(cleanup); }

}  // namespace host
