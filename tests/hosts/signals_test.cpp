// The hosts' stop signals: every signal that would end the process is noted,
// the first standing, the signals of a fault keep their default, and the
// write-killing signals are turned into failed writes.
#include "hosts/common/signals.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(Signals, AStopSignalIsNotedOnceAndTheFirstStands) {
  hosts::CatchSignals(hosts::BlockedCalls::kReturn);
  EXPECT_EQ(hosts::CaughtSignal(), 0);
  std::raise(SIGTERM);
  std::raise(SIGINT);
  EXPECT_EQ(hosts::CaughtSignal(), SIGTERM);
  hosts::NoteSignal(SIGINT);
  EXPECT_EQ(hosts::CaughtSignal(), SIGTERM);
}

// Each signal raised in a process of its own: "noted" when it lived on with a
// stop noted (which one is the recorder's tests' to say: this process may
// have noted one before the fork), else how it ended.
std::string Raised(int signal) {
  const pid_t pid = fork();
  if (pid == 0) {
    hosts::CatchSignals(hosts::BlockedCalls::kReturn);
    std::raise(signal);
    _exit(hosts::CaughtSignal() != 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "killed";
  return WEXITSTATUS(status) == 0 ? "noted" : "missed";
}

TEST(Signals, EverySignalThatWouldEndTheProcessIsNotedAsAStop) {
  std::vector<int> stops = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                            SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) stops.push_back(signal);
  for (const int signal : stops) {
    EXPECT_TRUE(hosts::IsStopSignal(signal)) << signal;
    EXPECT_EQ(Raised(signal), "noted") << signal;
  }
}

TEST(Signals, AFaultStaysACrashAndTheWriteSignalsStayIgnored) {
  hosts::CatchSignals(hosts::BlockedCalls::kReturn);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    EXPECT_FALSE(hosts::IsStopSignal(signal)) << signal;
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_IGN) << signal;
    // Killed by it (or, in a sanitizer's build, ended by the sanitizer's report).
    EXPECT_NE(Raised(signal), "noted") << signal;
  }
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    EXPECT_FALSE(hosts::IsStopSignal(signal)) << signal;
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
  }
}

TEST(Signals, AWritePastTheFileSizeLimitFailsInsteadOfKilling) {
  hosts::CatchSignals(hosts::BlockedCalls::kRestart);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const rlimit limit{4, before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const char bytes[8] = {};
  errno = 0;
  const ssize_t written = write(fileno(file), bytes, sizeof bytes);
  const ssize_t more = write(fileno(file), bytes, sizeof bytes);
  const int error = errno;
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(more, -1);
  EXPECT_EQ(error, EFBIG);
  std::fclose(file);
}

}  // namespace
