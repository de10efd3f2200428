// Signals the door must answer: SIGTERM and SIGINT end the session through
// the exit chain, SIGHUP is the caller hanging up, SIGPIPE is ignored (a
// write to a closed line is carrier loss, seen on the line itself), and so
// is SIGXFSZ (a write past the file size limit fails as on a full disk).
#pragma once

namespace host {

// Installs the handlers once; further calls do nothing.
void InstallSignalHandlers();
// True once SIGTERM or SIGINT arrived.
bool TerminateRequested();
// True once SIGHUP arrived.
bool HangupSeen();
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

}  // namespace host
