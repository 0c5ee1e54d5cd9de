// SIGINT and SIGTERM as every desktop host takes them: a handler notes the
// signal and the host polls for it, ending the show through its exit chain
// with 128 + the signal. SIGPIPE and SIGXFSZ are ignored, so a write to a
// reader that has gone or past a file-size limit fails (EPIPE, EFBIG) and is
// reported like any other failed write, instead of killing the program.
#pragma once

namespace hosts {

// What a system call blocked when the signal comes does: starts again (the
// window, whose waits are short anyway), or returns EINTR (the recorder, whose
// write to a stalled encoder must give up at once).
enum class BlockedCalls { kRestart, kReturn };

void CatchSignals(BlockedCalls calls);

// The first stop signal noted, 0 if none.
int CaughtSignal();

// Notes a stop as if `signal` had come (a recording process stopped by one);
// safe in a signal handler. The first one stands.
void NoteSignal(int signal);

}  // namespace hosts
