// The lights on the fir tree: 17 phases of lighting, colour cycling, single
// runs and blinking, watching for a key that ends the program; then snow again.
#include "winter/tree_lights.h"

#include <array>

#include "platform/graph.h"
#include "platform/runtime.h"
#include "winter/light_data.h"
#include "winter/snowfall.h"

namespace winter {
namespace {

constexpr std::uint32_t kNoPutWait = 0;

// Counts 1 to 7 and round again, running on across positions and passes.
std::int16_t CycleStep = 0;

// Bulbs of the colour cycle by CycleStep; step 0 is never put.
constexpr std::array<std::uint8_t, 8> kCycleBulbs = {Bulb(15), Bulb(8),  Bulb(9),  Bulb(10),
                                                     Bulb(11), Bulb(12), Bulb(13), Bulb(15)};

struct SinglePassPhase {
  std::uint8_t bulb;
  std::uint32_t closing_wait_ms;
};

// Phases 3 to 12.
constexpr std::array<SinglePassPhase, 10> kSinglePassPhases = {{
    {Bulb(13), 1000},
    {Bulb(5), 600},
    {Bulb(12), 1000},
    {Bulb(4), 600},
    {Bulb(10), 1000},
    {Bulb(3), 600},
    {Bulb(11), 1000},
    {Bulb(3), 600},
    {Bulb(9), 1000},
    {Bulb(1), 600},
}};

struct BlinkPhase {
  std::uint8_t first_bulb;
  std::uint8_t second_bulb;
  bool key_check_after;
};

// Phases 13 to 17. The last one leaves bulb 5 on the tree and does not look
// for a key: the closing snow does.
constexpr std::array<BlinkPhase, 5> kBlinkPhases = {{
    {Bulb(9), Bulb(1), true},
    {Bulb(11), Bulb(3), true},
    {Bulb(10), Bulb(3), true},
    {Bulb(12), Bulb(4), true},
    {Bulb(13), Bulb(5), false},
}};

void PutBulb(int position, std::uint8_t bulb) {
  const LightPosition& at = LightPositions[position];
  platform::PutImage(at.x, at.y, LightSprites[bulb].bytes.data(), platform::kCopyPut);
}

// The key is left waiting; the exit chain leaves graphics.
void KeyCheck() {
  if (platform::KeyWaiting()) platform::EndProgram(0);
}

// One bulb at all positions in table order; later positions cover earlier ones.
void Pass(std::uint8_t bulb, std::uint32_t put_wait_ms) {
  for (int position = 0; position < kLightPositionCount; ++position) {
    PutBulb(position, bulb);
    if (put_wait_ms != kNoPutWait) platform::WaitMilliseconds(put_wait_ms);
  }
}

// Phase 1: white bulbs, one by one, with a key check after each.
void FirstLighting() {
  for (int position = 0; position < kLightPositionCount; ++position) {
    PutBulb(position, Bulb(15));
    KeyCheck();
  }
  platform::WaitMilliseconds(600);
}

// Phase 2: each pass starts five steps on from the last, so the colours seem to
// run along the chain. No key check after a pass's closing wait.
void ColourCycle() {
  for (int pass = 1; pass <= 6; ++pass) {
    for (int position = 0; position < kLightPositionCount; ++position) {
      ++CycleStep;
      if (CycleStep > 7) CycleStep = 1;
      PutBulb(position, kCycleBulbs[CycleStep]);
      platform::WaitMilliseconds(70);
      KeyCheck();
    }
    platform::WaitMilliseconds(1000);
  }
}

// Phases 3 to 12: a pass always completes; a key counts only after its closing wait.
void SinglePasses() {
  for (const SinglePassPhase& phase : kSinglePassPhases) {
    Pass(phase.bulb, 40);
    platform::WaitMilliseconds(phase.closing_wait_ms);
    KeyCheck();
  }
}

void Blink(const BlinkPhase& phase) {
  Pass(phase.first_bulb, kNoPutWait);
  platform::WaitMilliseconds(1000);
  KeyCheck();
  Pass(phase.second_bulb, kNoPutWait);
  platform::WaitMilliseconds(1000);
}

// Phases 13 to 17: five blinks each.
void Blinking() {
  for (const BlinkPhase& phase : kBlinkPhases) {
    for (int blink = 1; blink <= 5; ++blink) Blink(phase);
    if (phase.key_check_after) KeyCheck();
  }
}

}  // namespace

void ResetTreeLightsState() {
  CycleStep = 0;
}

void TreeLightsShow() {
  CycleStep = 0;
  FirstLighting();
  ColourCycle();
  SinglePasses();
  Blinking();
  Snowfall();
}

}  // namespace winter
