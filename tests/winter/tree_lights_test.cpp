// The tree lights against the virtual clock: the waits of each phase group,
// the bulbs of the colour cycle, and where a key press ends the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/runtime.h"
#include "support/rig.h"
#include "winter/light_data.h"
#include "winter/tree_lights.h"
#include "winter_screen.h"

namespace {

using testing_rig::Rig;
using winter::kLightPositionCount;

std::uint64_t Sum(const std::vector<std::uint32_t>& waits, std::size_t from, std::size_t to) {
  return std::accumulate(waits.begin() + from, waits.begin() + to, std::uint64_t{0});
}

std::vector<int> TreeNow() {
  std::vector<int> tree;
  for (int p = 0; p < kLightPositionCount; ++p) tree.push_back(winter_test::BulbAt(p));
  return tree;
}

// The bulbs named first, at positions 0, 1, …, then `rest` everywhere else.
std::vector<int> Tree(int rest, const std::vector<int>& first = {}) {
  std::vector<int> tree(kLightPositionCount, rest);
  std::copy(first.begin(), first.end(), tree.begin());
  return tree;
}

// Without a key: 600 ms after phase 1, 6 × (33 × 70 + 1000) in phase 2,
// 10 × 33 × 40 + 5 × 1000 + 5 × 600 in phases 3 to 12, 25 × 2 × 1000 in the
// blinking, then 300 snow frames of 15 ms; and the key checks placed only
// where the sequence has them.
TEST(TreeLightsTest, WaitsAddUpPhaseByPhaseThenTheSnowFallsAndTheShowReturns) {
  Rig rig;
  rig.StageDriver();
  std::size_t first_wait = 0;
  std::size_t first_check = 0;
  bool returned = false;
  std::vector<int> tree_at_end;
  const int code = rig.Run([&] {
    winter_test::StartWinterGraphics();
    first_wait = rig.log.waits.size();
    first_check = rig.log.key_checks.size();
    winter::TreeLightsShow();
    returned = true;
    tree_at_end = TreeNow();
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(returned);
  const std::vector<std::uint32_t>& waits = rig.log.waits;
  ASSERT_EQ(waits.size() - first_wait, 1u + 6 * 34 + 10 * 34 + 25 * 2 + 300);
  const std::size_t phase2 = first_wait + 1;
  const std::size_t singles = phase2 + 6 * 34;
  const std::size_t blinking = singles + 10 * 34;
  const std::size_t snow = blinking + 25 * 2;
  EXPECT_EQ(Sum(waits, first_wait, phase2), 600u);
  EXPECT_EQ(Sum(waits, phase2, singles), 19'860u);
  EXPECT_EQ(Sum(waits, singles, blinking), 21'200u);
  EXPECT_EQ(Sum(waits, blinking, snow), 50'000u);
  EXPECT_EQ(Sum(waits, first_wait, snow), 91'660u);
  EXPECT_EQ(std::vector<std::uint32_t>(waits.begin() + snow, waits.end()),
            std::vector<std::uint32_t>(300, 15));
  // 33 in phase 1, 198 in phase 2, 10 in phases 3 to 12, 25 + 4 in the
  // blinking, 300 in the snow; none of them found a key.
  EXPECT_EQ(rig.log.key_checks.size() - first_check, 33u + 198 + 10 + 29 + 300);
  // The bulbs hold no colour the snow touches, so bulb 5 stays everywhere.
  EXPECT_EQ(tree_at_end, Tree(5));
}

// Sampled while the show waits: all white after phase 1, then the colour cycle
// one step per put, running on from pass to pass.
TEST(TreeLightsTest, TheColourCycleRunsAlongTheChainOfBulbs) {
  Rig rig;
  rig.StageDriver();
  std::vector<int> after_phase_1;
  std::vector<int> cycle_bulbs;  // the bulb just put, at each 70 ms wait
  rig.Run([&] {
    winter_test::StartWinterGraphics();
    rig.host.on_advance = [&](std::uint64_t from_ms, std::uint64_t to_ms) {
      if (to_ms - from_ms == 600 && after_phase_1.empty()) after_phase_1 = TreeNow();
      if (to_ms - from_ms == 70) {
        cycle_bulbs.push_back(winter_test::BulbAt(cycle_bulbs.size() % kLightPositionCount));
      }
    };
    winter::TreeLightsShow();
    rig.host.on_advance = nullptr;
  });
  EXPECT_EQ(after_phase_1, Tree(15));
  ASSERT_EQ(cycle_bulbs.size(), 6u * 33);
  const std::vector<int> first_pass(cycle_bulbs.begin(), cycle_bulbs.begin() + 33);
  EXPECT_EQ(first_pass,
            (std::vector<int>{8,  9,  10, 11, 12, 13, 15, 8,  9,  10, 11, 12, 13, 15, 8,  9, 10,
                              11, 12, 13, 15, 8,  9,  10, 11, 12, 13, 15, 8,  9,  10, 11, 12}));
  std::vector<int> pass_starts;
  for (int pass = 0; pass < 6; ++pass) pass_starts.push_back(cycle_bulbs[pass * 33]);
  EXPECT_EQ(pass_starts, (std::vector<int>{8, 13, 11, 9, 15, 12}));
}

// A key takes effect at the first key check after it. Moments in virtual ms
// from the start of the lights: phase 1 puts at 0 and waits to 600; phase 2's
// pass r puts at 600 + 3310 (r − 1) + 70 k and waits 1000 after its last put;
// phase 3 runs from 20,460 to 22,780, phase 5 from 24,700 to 27,020; the
// blinking starts at 41,660, phase 17's fifth blink at 89,660.
TEST(TreeLightsTest, AKeyEndsTheProgramAtTheFirstKeyCheckAfterIt) {
  constexpr int kOnEntry = -1;
  struct Case {
    std::string name;
    std::optional<int> key_at_ms;
    std::uint64_t ends_at_ms;  // virtual time of the end, from the start of the lights
    bool lights_returned;      // no EndProgram: the closing snow ran and the show went on
    std::vector<int> tree;     // bulbs at the end
  };
  const Case cases[] = {
      {"key waiting on entry: one white bulb", kOnEntry, 0, false, Tree(0, {15})},
      {"during the wait after phase 1", 300, 670, false, Tree(15, {8})},
      {"during phase 2's first pass", 1000, 1020, false, Tree(15, {8, 9, 10, 11, 12, 13})},
      {"during the wait after phase 2's sixth pass: end of phase 3", 20'000, 22'780, false,
       Tree(13)},
      {"inside phase 5's pass: the pass and its closing wait finish", 25'000, 27'020, false,
       Tree(12)},
      {"in phase 16's last second-bulb wait: the check after its fifth blink", 81'000, 81'660,
       false, Tree(4)},
      {"in phase 17's last first-bulb wait", 90'000, 90'660, false, Tree(13)},
      {"after phase 17's last pass: one snow frame, then the show goes on", 91'000, 91'660 + 15,
       true, Tree(5)},
      {"no key", std::nullopt, 91'660 + 300 * 15, true, Tree(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.StageDriver();
    static std::vector<int>* tree_at_exit = nullptr;
    static platform::ExitProcedure leave_graphics = nullptr;
    std::vector<int> tree;
    tree_at_exit = &tree;
    std::uint64_t start_ms = 0;
    bool returned = false;
    const int code = rig.Run([&] {
      winter_test::StartWinterGraphics();
      // Look at the tree on the way out, before the exit hook leaves graphics.
      leave_graphics = platform::ExitSlot();
      platform::ExitSlot() = [] {
        *tree_at_exit = TreeNow();
        platform::ExitSlot() = leave_graphics;
      };
      start_ms = rig.host.NowMs();
      if (c.key_at_ms == kOnEntry) platform::Pc().keyboard.Push(platform::keys::kSpace);
      if (c.key_at_ms && *c.key_at_ms >= 0) rig.host.ScheduleKey(start_ms + *c.key_at_ms);
      winter::TreeLightsShow();
      returned = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rig.host.NowMs() - start_ms, c.ends_at_ms);
    EXPECT_EQ(returned, c.lights_returned);
    EXPECT_EQ(tree, c.tree);
    EXPECT_EQ(rig.machine->keyboard.size(), c.key_at_ms ? 1u : 0u) << "the key is never read";
    const std::vector<std::string>& events = rig.log.events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "leave") << "graphics is left on the way out";
  }
}

}  // namespace
