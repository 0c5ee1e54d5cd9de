// The hosts' stop signals.
#include "signals.h"

#include <csignal>

namespace hosts {
namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int signal) {
  NoteSignal(signal);
}

}  // namespace

void CatchSignals(BlockedCalls calls) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = calls == BlockedCalls::kRestart ? SA_RESTART : 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
