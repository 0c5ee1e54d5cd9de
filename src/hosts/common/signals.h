// The signals every desktop host takes as a stop: a handler notes the signal
// and the host polls for it, ending the show through its exit chain with 128 +
// the signal. SIGPIPE and SIGXFSZ are ignored, so a write to a reader that has
// gone or past a file-size limit fails (EPIPE, EFBIG) and is reported like any
// other failed write, instead of killing the program.
#pragma once

namespace hosts {

// What a system call blocked when the signal comes does: starts again (the
// window, whose waits are short anyway), or returns EINTR (the recorder, whose
// write to a stalled encoder must give up at once).
enum class BlockedCalls { kRestart, kReturn };

// Catches every signal whose default would end the process without a fault:
// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals. The
// signals of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) keep their default: a crash stays a crash, with its core.
void CatchSignals(BlockedCalls calls);

// The signals CatchSignals takes as a stop.
bool IsStopSignal(int signal);

// The first stop signal noted, 0 if none.
int CaughtSignal();

// Notes a stop as if `signal` had come (a recording process stopped by one);
// safe in a signal handler. The first one stands.
void NoteSignal(int signal);

}  // namespace hosts
