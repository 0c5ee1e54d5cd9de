// The virtual host: keys at their scripted times, even within a long wait,
// and an end at a set time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/virtual_host.h"
#include "support/rig.h"

namespace {

using platform::Pc;
using testing_rig::Rig;

TEST(VirtualHost, DeliversAScheduledKeyOnlyOnceItsTimeIsReached) {
  Rig rig;
  rig.host.ScheduleKey(100, platform::keys::kEscape);
  std::vector<bool> waiting;
  std::vector<std::uint64_t> times;
  rig.Run([&] {
    // The steps add up to 0, 60, 99 and 100 ms: at 99 ms the key scheduled for 100 must still be
    // missing, and at exactly 100 it must be there.
    for (std::uint32_t step_ms : {0u, 60u, 39u, 1u}) {
      platform::WaitMilliseconds(step_ms);
      times.push_back(rig.host.NowMs());
      waiting.push_back(platform::KeyWaiting());
    }
    EXPECT_EQ(Pc().keyboard.Pop(), platform::keys::kEscape);
  });
  EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 60, 99, 100}));
  EXPECT_EQ(waiting, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(rig.log.waits, (std::vector<std::uint32_t>{0, 60, 39, 1}));
}

TEST(VirtualHost, KeyLandsAtItsOwnTimeWithinALongWait) {
  Rig rig;
  rig.host.ScheduleKey(250);
  std::vector<std::uint64_t> advances;
  // The single 1000 ms wait has to arrive as two advances, one ending at the key's 250 ms and one
  // covering the rest.
  rig.host.on_advance = [&](std::uint64_t, std::uint64_t to_ms) { advances.push_back(to_ms); };
  rig.Run([] { platform::WaitMilliseconds(1000); });
  EXPECT_EQ(advances, (std::vector<std::uint64_t>{250, 1000}));
  // The program never pops the key, which leaves exactly one in the queue after the run.
  EXPECT_EQ(rig.machine->keyboard.size(), 1u);
}

TEST(VirtualHost, EndAtEndsTheProgramAtThatTime) {
  Rig rig;
  rig.host.EndAt(500, 3);
  int waits_done = 0;
  const int code = rig.Run([&] {
    for (int i = 0; i < 10; ++i) {
      platform::WaitMilliseconds(200);
      ++waits_done;
    }
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(waits_done, 2);  // the third wait is cut at 500 ms and ends the program
  EXPECT_EQ(rig.host.NowMs(), 500u);
  // Only the part of the third wait that passed is counted: 200 + 200 + 100 ms, not 600.
  EXPECT_EQ(rig.host.total_wait_ms(), 500u);
}

}  // namespace
