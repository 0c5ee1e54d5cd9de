// The run of a program on the machine: every run on a machine powered on
// afresh, and host polls during long work without a wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/graph_state.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/virtual_host.h"
#include "support/rig.h"

namespace {

using platform::Pc;
using testing_rig::Rig;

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

// A virtual host that wants the end (a signal came) is asked at every count of
// busy work, since its clock never brings a poll: the work ends at that count.
class StoppingVirtualHost : public CountingVirtualHost {
 public:
  bool EndWhileBusy(platform::Machine& machine) override {
    if (++asked != end_at) return false;
    machine.RequestEnd(130);
    return true;
  }
  int asked = 0;
  int end_at = 0;
};

TEST(BusyWork, AVirtualHostThatWantsTheEndEndsTheWorkAtOnce) {
  StoppingVirtualHost host;
  platform::Machine machine(host, "/", "/");
  host.end_at = 3;
  g_pixels_to_write = 10'000'000;
  EXPECT_EQ(platform::RunProgram(machine, DrawForAges), 130);
  EXPECT_EQ(host.asked, 3);
  EXPECT_EQ(host.polls, 0);
  EXPECT_LE(g_pixels_written, 3 * platform::kBusyUnits);
  EXPECT_FALSE(machine.runtime.ended_in_error);
}

}  // namespace
