// The hosts' stop signals: noted, the first standing, and the write-killing
// signals turned into failed writes.
#include "hosts/common/signals.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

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
