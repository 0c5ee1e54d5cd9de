// The runtime's small pieces: random numbers, the ways out and the exit chain,
// the power-on of every run, ShortText, the keyboard buffer, the virtual
// host's clock and host polls during busy work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/graph_state.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/short_text.h"
#include "platform/virtual_host.h"
#include "support/rig.h"

namespace {

using platform::KeyPress;
using platform::Pc;
using platform::ShortText;
using testing_rig::Rig;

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
      seeds.push_back(Pc().runtime.random_seed);
    }
  });
  EXPECT_EQ(seeds, (std::vector<std::uint32_t>{1, 134775814, 3698175007, 870078620}));
  EXPECT_EQ(values, (std::vector<std::uint16_t>{0, 2056, 56428, 13276}));

  // Every run starts again from seed 0; the same seeds scaled to n = 100.
  values.clear();
  rig.Run([&] {
    for (int i = 0; i < 4; ++i) values.push_back(platform::RandomBelow(100));
  });
  EXPECT_EQ(values, (std::vector<std::uint16_t>{0, 3, 86, 20}));
}

TEST(RandomBelow, OneIsAlwaysZero) {
  Rig rig;
  rig.Run([] {
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(platform::RandomBelow(1), 0) << "draw " << i;
  });
}

// Two exit procedures chained the runtime's way: each remembers what was in
// the slot and puts it back when it runs.
std::vector<std::string> g_exit_log;
platform::ExitProcedure g_before_first = nullptr;
platform::ExitProcedure g_before_second = nullptr;
bool g_second_ends_again = false;

void FirstExit() {
  platform::ExitSlot() = g_before_first;
  g_exit_log.push_back("first");
}

void SecondExit() {
  platform::ExitSlot() = g_before_second;
  g_exit_log.push_back("second");
  if (g_second_ends_again) platform::EndProgram(9);
}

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
  bool body_goes_on;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(ProgramEndTest, RunsTheExitChainInTurnAndReturnsTheCode) {
  const EndCase& c = GetParam();
  Rig rig;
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
  EXPECT_EQ(rig.machine->runtime.exit_slot, nullptr);
  EXPECT_EQ(rig.log.events.back(), "exit " + std::to_string(c.expected_code));
  const std::string& transcript = rig.machine->console.transcript();
  if (*c.expected_report) {
    EXPECT_NE(transcript.find(c.expected_report), std::string::npos) << transcript;
  } else {
    EXPECT_EQ(transcript, "");
  }
  EXPECT_EQ(after_end, c.body_goes_on);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ProgramEndTest,
    testing::Values(EndCase{"NormalEnd", +[] {}, false, 0, "", true},
                    EndCase{"EndProgram", +[] { platform::EndProgram(7); }, false, 7, "", false},
                    EndCase{"RunError", +[] { platform::RunError(103); }, false, 103,
                            "Runtime error 103: File not open\r\n", false},
                    EndCase{"EndProgramInsideAnExitOnlyChangesTheCode",
                            +[] { platform::EndProgram(7); }, true, 9, "", false}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A run leaves every part of the machine changed; the next run finds it as
// at power-on, and the adapter's change count still grows so a host redraws.
// What the host set up (a lent file) stays.
TEST(RunProgram, EveryRunStartsOnAPoweredOnMachine) {
  Rig rig;
  rig.WriteFile("DATA/SVGA256.BGI", {1, 2, 3});
  rig.machine->files.LendToStartDirectory("SVGA256.BGI", rig.drive_c / "DATA/SVGA256.BGI");
  std::uint64_t change_count = 0;
  rig.Run([&] {
    platform::Machine& pc = Pc();
    pc.video.SetMode(0x13);
    pc.video.SetPixel(5, 5, 9);
    pc.video.SetDac(0, platform::DacColor{1, 2, 3});
    pc.keyboard.Push(platform::keys::kEnter);
    pc.keyboard.SignalBreak();
    pc.console.UseBiosOutput();
    pc.console.FailWriteAt(7);
    pc.files.faults().fail_open_at = 1;
    pc.graph->active = true;
    pc.graph->color = 4;
    pc.graph->result = -3;
    platform::RandomBelow(10);
    pc.RequestEnd(2);
    pc.runtime.ended_in_error = true;
    change_count = pc.video.change_count();
  });
  rig.Run([&] {
    const platform::Machine& pc = Pc();
    EXPECT_EQ(pc.video.mode().number, 3);
    EXPECT_EQ(pc.video.Cell(2, 2).character, ' ');
    EXPECT_EQ(pc.video.Cell(2, 2).attribute, 0x07);
    EXPECT_EQ(pc.video.ReadMemory(320 * 200 - 1), 0);
    EXPECT_EQ(pc.video.dac(), platform::VideoAdapter::DefaultPalette());
    EXPECT_EQ(pc.video.cursor_column(), 0);
    EXPECT_EQ(pc.video.cursor_row(), 0);
    EXPECT_GT(pc.video.change_count(), change_count);
    EXPECT_TRUE(pc.keyboard.Empty());
    EXPECT_FALSE(pc.keyboard.break_pending());
    EXPECT_FALSE(pc.console.bios_output());
    EXPECT_TRUE(pc.console.transcript().empty());
    EXPECT_EQ(pc.files.CurrentDirectory().str(), "C:\\CARDS");
    platform::DosFile lent;
    EXPECT_EQ(Pc().files.Open("SVGA256.BGI", lent), 0)
        << "the lent file stays where the host put it";
    EXPECT_FALSE(pc.graph->active);
    EXPECT_EQ(pc.graph->color, 15);
    EXPECT_EQ(pc.graph->result, 0);
    EXPECT_EQ(pc.runtime.random_seed, 0u);
    EXPECT_EQ(pc.requested_end(), std::nullopt);
    EXPECT_FALSE(pc.runtime.ended_in_error);
  });
  // The write fault armed in the first run is gone with its console.
  const int code = rig.Run([] {
    for (int i = 0; i < 8; ++i) platform::ConsoleWrite("x");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rig.machine->console.transcript(), "xxxxxxxx");
}

TEST(ShortText, CutsTo255OnConstructionAndJoining) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(ShortText(long_text).size(), 255u);
  EXPECT_EQ(ShortText(long_text.c_str()).str(), std::string(255, 'x'));

  const ShortText joined = ShortText(std::string(200, 'a')) + ShortText(std::string(100, 'b'));
  EXPECT_EQ(joined.str(), std::string(200, 'a') + std::string(55, 'b'));

  ShortText grown(std::string(200, 'c'));
  grown += grown;  // joined with itself
  EXPECT_EQ(grown.str(), std::string(255, 'c'));

  ShortText full(long_text);
  full += "more";
  EXPECT_EQ(full.size(), 255u);
  EXPECT_EQ(ShortText("C:\\CARDS") + "\\", ShortText("C:\\CARDS\\"));
}

TEST(ShortText, CharAtCountsFromOne) {
  const ShortText text("XMAS");
  EXPECT_EQ(text.CharAt(1), ShortText("X"));
  EXPECT_EQ(text.CharAt(4), ShortText("S"));
  for (int outside : {-1, 0, 5, 1000}) EXPECT_TRUE(text.CharAt(outside).empty()) << outside;
  EXPECT_TRUE(ShortText().CharAt(1).empty());
}

TEST(KeyboardBuffer, HoldsFifteenKeysInOrderAndDropsTheSixteenth) {
  platform::KeyboardBuffer buffer;
  auto key = [](int i) {
    return KeyPress{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>('a' + i)};
  };
  // Start part-way round the ring so that the order is checked across the wrap.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(buffer.Push(key(99)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(buffer.Pop());
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(buffer.Push(key(i))) << i;
  EXPECT_FALSE(buffer.Push(key(15)));
  EXPECT_EQ(buffer.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer.Pop(), key(i)) << i;
  EXPECT_FALSE(buffer.Pop().has_value());
  EXPECT_TRUE(buffer.Empty());
}

TEST(KeyboardBuffer, BreakStoresAZeroWordAndIsNoted) {
  platform::KeyboardBuffer buffer;
  buffer.Push(platform::keys::kSpace);
  buffer.SignalBreak();
  EXPECT_TRUE(buffer.break_pending());
  EXPECT_EQ(buffer.size(), 2u);
  buffer.Clear();
  EXPECT_TRUE(buffer.Empty());
  EXPECT_TRUE(buffer.break_pending());  // the runtime clears it when it acts
  buffer.ClearBreak();
  EXPECT_FALSE(buffer.break_pending());
}

TEST(KeyWaiting, NeverRemovesTheKey) {
  Rig rig;
  std::size_t left = 0;
  rig.Run([&] {
    Pc().keyboard.Push(platform::keys::kEnter);
    EXPECT_TRUE(platform::KeyWaiting());
    EXPECT_TRUE(platform::KeyWaiting());
    left = Pc().keyboard.size();
  });
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(rig.log.key_checks, (std::vector<bool>{true, true}));
}

TEST(VirtualHost, DeliversAScheduledKeyOnlyOnceItsTimeIsReached) {
  Rig rig;
  rig.host.ScheduleKey(100, platform::keys::kEscape);
  std::vector<bool> waiting;
  std::vector<std::uint64_t> times;
  rig.Run([&] {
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
  rig.host.on_advance = [&](std::uint64_t, std::uint64_t to_ms) { advances.push_back(to_ms); };
  rig.Run([] { platform::WaitMilliseconds(1000); });
  EXPECT_EQ(advances, (std::vector<std::uint64_t>{250, 1000}));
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
  EXPECT_EQ(rig.host.total_wait_ms(), 500u);
}

// A clock that moves on 1 ms at every reading, like a busy real machine's; its
// n-th poll asks the program to end, as a closed window or a signal does.
class BusyClockHost : public platform::Host {
 public:
  std::uint64_t NowMs() override { return ++now_ms; }
  void Sleep(platform::Machine&, std::uint32_t ms) override { now_ms += ms; }
  void Poll(platform::Machine& machine) override {
    if (++polls == end_at_poll) machine.RequestEnd(143);
  }
  bool WaitForInput(platform::Machine&) override { return false; }

  std::uint64_t now_ms = 0;
  int polls = 0;
  int end_at_poll = 0;
};

class CountingVirtualHost : public platform::VirtualHost {
 public:
  void Poll(platform::Machine& machine) override {
    ++polls;
    VirtualHost::Poll(machine);
  }
  int polls = 0;
};

std::uint64_t g_pixels_written = 0;
std::uint64_t g_pixels_to_write = 0;

// Millions of BIOS pixel writes and no wait: a picture far larger than any screen.
void DrawForAges() {
  platform::Registers registers;
  registers.ax = 0x0013;
  platform::CallInterrupt(0x10, registers);
  for (g_pixels_written = 0; g_pixels_written < g_pixels_to_write; ++g_pixels_written) {
    registers.ax = 0x0C0F;
    registers.cx = static_cast<std::uint16_t>(g_pixels_written % 400);
    registers.dx = 7;
    platform::CallInterrupt(0x10, registers);
  }
}

TEST(BusyWork, PollsTheHostEveryFewMillisecondsOfItsClockAndEndsWhenAsked) {
  BusyClockHost host;
  platform::Machine machine(host, "/", "/");
  host.end_at_poll = 3;
  g_pixels_to_write = 10'000'000;
  EXPECT_EQ(platform::RunProgram(machine, DrawForAges), 143);
  EXPECT_EQ(host.polls, 3);
  // A poll after every kBusyPollMs readings of the clock, one reading per kBusyUnits writes.
  EXPECT_LE(g_pixels_written, 3 * (platform::kBusyPollMs + 1) * platform::kBusyUnits);
  EXPECT_GE(g_pixels_written, 2 * platform::kBusyPollMs * platform::kBusyUnits);
  EXPECT_FALSE(machine.runtime.ended_in_error);
}

TEST(BusyWork, AVirtualClockStandsStillSoTheWorkIsNeverInterrupted) {
  CountingVirtualHost host;
  platform::Machine machine(host, "/", "/");
  g_pixels_to_write = 1'000'000;
  EXPECT_EQ(platform::RunProgram(machine, DrawForAges), 0);
  EXPECT_EQ(host.polls, 0);
  EXPECT_EQ(g_pixels_written, g_pixels_to_write);
}

}  // namespace
