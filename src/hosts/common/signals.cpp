// The hosts' stop signals.
#include "signals.h"

#include <csignal>

namespace hosts {
namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int signal) {
  NoteSignal(signal);
}

// SIGQUIT and SIGXCPU would dump a core, but neither is a fault: one is a
// user's Ctrl+\, the other a soft limit whose hard one still kills.
constexpr int kStopSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

}  // namespace

bool IsStopSignal(int signal) {
  for (const int stop : kStopSignals) {
    if (signal == stop) return true;
  }
  return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

void CatchSignals(BlockedCalls calls) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = calls == BlockedCalls::kRestart ? SA_RESTART : 0;
  for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

int CaughtSignal() {
  return g_signal;
}

void NoteSignal(int signal) {
  if (g_signal == 0) g_signal = signal;
}

}  // namespace hosts
