// The runtime's small pieces: random numbers, the ways out and the exit chain,
// and the keyboard test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "support/rig.h"

namespace {

using platform::Pc;
using testing_rig::Rig;

// Each draw advances the seed first and scales the new seed, so the first value comes from seed 1,
// not from 0.
TEST(RandomBelow, FollowsTheGeneratorFromSeedZero) {
  // seed 0·134775813 + 1 = 1, and 1·65535 div 2^32 = 0;
  // seed 1·134775813 + 1 = 134775814, and 134775814·65535 div 2^32 = 2056;
  // seed 134775814·134775813 + 1 mod 2^32 = 3698175007, ·65535 div 2^32 = 56428;
  // seed 3698175007·134775813 + 1 mod 2^32 = 870078620, ·65535 div 2^32 = 13276.
  Rig rig;
  std::vector<std::uint32_t> seeds;
  std::vector<std::uint16_t> values;
  rig.Run([&] {
    for (int i = 0; i < 4; ++i) {
      values.push_back(platform::RandomBelow(65535));
      // Read after the draw, so seeds[i] is the very seed that values[i] was scaled from.
      seeds.push_back(Pc().runtime.random_seed);
    }
  });
  EXPECT_EQ(seeds, (std::vector<std::uint32_t>{1, 134775814, 3698175007, 870078620}));
  EXPECT_EQ(values, (std::vector<std::uint16_t>{0, 2056, 56428, 13276}));

  // Every run starts again from seed 0; the same seeds scaled to n = 100.
  values.clear();
  // Only the scale differs here: 134775814·100 div 2^32 = 3, 3698175007·100 div 2^32 = 86 and
  // 870078620·100 div 2^32 = 20.
  rig.Run([&] {
    for (int i = 0; i < 4; ++i) values.push_back(platform::RandomBelow(100));
  });
  EXPECT_EQ(values, (std::vector<std::uint16_t>{0, 3, 86, 20}));
}

// A 32-bit seed times 1 is below 2^32, so the division leaves 0 whatever the seed is.
TEST(RandomBelow, OneIsAlwaysZero) {
  Rig rig;
  rig.Run([] {
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(platform::RandomBelow(1), 0) << "draw " << i;
  });
}

// Two exit procedures chained the runtime's way: each remembers what was in
// the slot and puts it back when it runs.
std::vector<std::string> g_exit_log;
// An exit procedure is a plain function pointer and cannot capture, so what each one found in the
// slot is kept in globals.
platform::ExitProcedure g_before_first = nullptr;
platform::ExitProcedure g_before_second = nullptr;
bool g_second_ends_again = false;

void FirstExit() {
  platform::ExitSlot() = g_before_first;
  g_exit_log.push_back("first");
}

// The slot is put back before anything else. When this procedure ends the program again, the chain
// then goes on with FirstExit instead of entering SecondExit a second time. The log entry also has
// to come before EndProgram, which does not return.
void SecondExit() {
  platform::ExitSlot() = g_before_second;
  g_exit_log.push_back("second");
  if (g_second_ends_again) platform::EndProgram(9);
}

// The procedure installed last runs first: SecondExit saves FirstExit as its predecessor, and
// FirstExit saves what the slot held before the body.
void InstallBothExits() {
  g_before_first = platform::ExitSlot();
  platform::ExitSlot() = FirstExit;
  g_before_second = platform::ExitSlot();
  platform::ExitSlot() = SecondExit;
}

struct EndCase {
  const char* name;
  void (*ending)();  // what the body does after installing the exits
  bool second_ends_again;
  int expected_code;
  const char* expected_report;  // "" when no runtime error report is due
  // True only where the ending returns to the body, as the empty one does.
  bool body_goes_on;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(ProgramEndTest, RunsTheExitChainInTurnAndReturnsTheCode) {
  const EndCase& c = GetParam();
  Rig rig;
  // The log and the flag are globals shared by all cases, so each case sets them before its run.
  g_exit_log.clear();
  g_second_ends_again = c.second_ends_again;
  bool after_end = false;
  const int code = rig.Run([&] {
    InstallBothExits();
    c.ending();
    after_end = true;
  });
  EXPECT_EQ(code, c.expected_code);
  EXPECT_EQ(g_exit_log, (std::vector<std::string>{"second", "first"}));
  // FirstExit, the last link, has put back the empty slot it found.
  EXPECT_EQ(rig.machine->runtime.exit_slot, nullptr);
  EXPECT_EQ(rig.log.events.back(), "exit " + std::to_string(c.expected_code));
  const std::string& transcript = rig.machine->console.transcript();
  // An empty report means that the transcript must be empty too, not merely free of an error
  // message.
  if (*c.expected_report) {
    EXPECT_NE(transcript.find(c.expected_report), std::string::npos) << transcript;
  } else {
    EXPECT_EQ(transcript, "");
  }
  EXPECT_EQ(after_end, c.body_goes_on);
}

// The unary plus turns each captureless lambda into the plain function pointer that EndCase holds.
// In the last case EndProgram(7) starts the chain, SecondExit replaces the code with 9, and
// FirstExit still runs once.
INSTANTIATE_TEST_SUITE_P(
    Endings, ProgramEndTest,
    testing::Values(EndCase{"NormalEnd", +[] {}, false, 0, "", true},
                    EndCase{"EndProgram", +[] { platform::EndProgram(7); }, false, 7, "", false},
                    EndCase{"RunError", +[] { platform::RunError(103); }, false, 103,
                            "Runtime error 103: File not open\r\n", false},
                    EndCase{"EndProgramInsideAnExitOnlyChangesTheCode",
                            +[] { platform::EndProgram(7); }, true, 9, "", false}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(KeyWaiting, NeverRemovesTheKey) {
  Rig rig;
  std::size_t left = 0;
  rig.Run([&] {
    Pc().keyboard.Push(platform::keys::kEnter);
    EXPECT_TRUE(platform::KeyWaiting());
    EXPECT_TRUE(platform::KeyWaiting());
    // Counted inside the run, after both checks, so a check that took the key would show as 0.
    left = Pc().keyboard.size();
  });
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(rig.log.key_checks, (std::vector<bool>{true, true}));
}

}  // namespace
