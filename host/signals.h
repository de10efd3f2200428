// Signals the door must answer: SIGTERM, SIGINT and every other signal
// whose default would end the program and that can be caught (SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, the real-time signals, ...) end the session
// through the exit chain, so the terminal and the line are always given back;
// SIGHUP is a terminal hanging up (the World decides whose); SIGPIPE is
// ignored (a write to a closed line is carrier loss, seen on the line
// itself), and so is SIGXFSZ (a write past the file size limit fails as on
// a full disk). The signals of a fault in the program (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep their default.
#pragma once

#include <csignal>
#include <string>

namespace host {

// Installs the handlers once; further calls do nothing.
void InstallSignalHandlers();
// True once one of the terminating signals arrived.
bool TerminateRequested();
// The first terminating signal that arrived (0: none).
int TerminateSignal();
// A signal's name as the sysop knows it: "SIGTERM".
std::string SignalName(int sig);
// Set by the SIGHUP handler; read it through HangupSeen.
extern volatile std::sig_atomic_t g_hangup_arrived;
// True once SIGHUP arrived. Inline: the World asks for every byte it sends.
inline bool HangupSeen() { return g_hangup_arrived != 0; }
// Forgets a SIGHUP that has been dealt with (the sysop's terminal went and
// the session goes on): the next one counts anew.
void ClearHangup();
// The read end of a pipe that becomes readable when any of those signals
// arrives, so that a wait in poll() wakes; -1 before installation.
int SignalWakeFd();
// Empties the wake pipe after a wake.
void DrainSignalWake();
// Forgets the flags (tests).
void ResetSignalFlags();

// Runs at a terminating signal before the program's own handling, from the
// signal handler itself: only async-signal-safe work (restoring the
// terminal's mode with tcsetattr). A second signal of the same kind while
// the first is still unhandled ends the program at once after calling it.
using EmergencyRestore = void (*)();
void SetEmergencyRestore(EmergencyRestore restore);
// Runs, also from a signal handler, at the same ends as the restore above:
// gives the caller's line back the modes and file status flags it had
// before the door (tcsetattr, fcntl), as Close would.
void SetEmergencyLineRestore(EmergencyRestore restore);
// Runs, also from a signal handler, on every end that skips the exit chain:
// a second terminating signal, and the signals that end a program by
// default (SIGQUIT, SIGSEGV, SIGABRT, SIGUSR1, ...) when nothing else
// handles them. Only async-signal-safe work (removing a socket).
void SetEmergencyCleanup(EmergencyRestore cleanup);

}  // namespace host
