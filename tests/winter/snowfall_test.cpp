// The snowfall against its screens: what a frame does to each colour it meets,
// how many frames a run shows, where flakes may be, and the numbers it draws.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/graph.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "support/rig.h"
#include "winter/snowfall.h"
#include "winter_screen.h"

namespace {

using testing_rig::Rig;
using winter_test::kHeight;
using winter_test::kWidth;

struct Place {
  int x = 0;
  int y = 0;
};

// Where the run starting now will set its flakes, from a copy of the generator.
std::vector<Place> FlakeStarts() {
  std::uint32_t& seed = platform::Pc().runtime.random_seed;
  const std::uint32_t saved = seed;
  std::vector<Place> flakes(winter::FlakeCount + 1);
  for (int i = 1; i <= winter::FlakeCount; ++i) {
    flakes[i].x = platform::RandomBelow(640);
    flakes[i].y = platform::RandomBelow(460) + 20;
  }
  seed = saved;
  return flakes;
}

void PressKeyNow() {
  platform::Pc().keyboard.Push(platform::keys::kSpace);
}

bool IsSnowColour(int color) {
  return color == 0 || color == 8 || color == 15;
}

// A frame's net effect, on a screen of diagonal stripes of 0, 8, 15 and 7 so
// that a flake's old and new places have different colours: the old place of
// each shown flake ends at 0 if it was 0, 8 or 15, the new place one row down
// at 15; any other colour stays, and nothing else on the screen changes.
// Flakes with another shown flake close above or below in their column are
// left out: there the order of handling decides.
TEST(SnowfallTest, OneFrameClearsAndDrawsOnlyColoursZeroEightAndFifteen) {
  Rig rig;
  rig.StageDriver();
  rig.Run([] {
    winter_test::StartWinterGraphics();
    const std::array<std::uint8_t, 4> stripes = {0, 8, 15, 7};
    const auto painted = [&](int x, int y) { return stripes[(x + y) % 4]; };
    winter_test::PaintScreen(painted);
    const std::vector<Place> flakes = FlakeStarts();
    PressKeyNow();  // exactly one frame
    winter::Snowfall();
    ASSERT_EQ(winter::SnowFrame, 1);

    std::vector<int> expected(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) expected[y * kWidth + x] = painted(x, y);
    }
    constexpr int kUnknown = -1;
    int checked = 0;
    for (int i = 101; i <= winter::FlakeCount; ++i) {
      const Place at = flakes[i];
      bool alone = true;
      for (int j = 101; j <= winter::FlakeCount; ++j) {
        if (j != i && flakes[j].x == at.x && std::abs(flakes[j].y - at.y) <= 1) alone = false;
      }
      int& old_place = expected[at.y * kWidth + at.x];
      const bool below_screen = at.y + 1 >= kHeight;
      int* new_place = below_screen ? nullptr : &expected[(at.y + 1) * kWidth + at.x];
      if (!alone) {
        old_place = kUnknown;
        if (new_place) *new_place = kUnknown;
        continue;
      }
      ++checked;
      if (IsSnowColour(painted(at.x, at.y))) old_place = 0;
      if (new_place && IsSnowColour(painted(at.x, at.y + 1))) *new_place = 15;
    }
    EXPECT_GT(checked, 200);
    int mismatches = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int want = expected[y * kWidth + x];
        const int got = platform::GetPixel(x, y);
        if (want != kUnknown && got != want && ++mismatches <= 10) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") painted " << int{painted(x, y)} << ": "
                        << got << ", expected " << want;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  });
}

// Frames last 15 ms each; the key test comes after each frame's wait, so a
// key found there ends the run after that frame and stays waiting.
TEST(SnowfallTest, RunsThreeHundredFramesOrUntilTheFrameInWhichAKeyIsWaiting) {
  constexpr int kOnEntry = -1;
  struct Case {
    std::string name;
    std::optional<int> key_at_ms;  // from the start of the run
    int frames;
  };
  const Case cases[] = {
      {"no key", std::nullopt, 300},
      {"key waiting on entry", kOnEntry, 1},
      {"key at 100 ms, in frame 7's wait", 100, 7},
      {"key at 90 ms, the end of frame 6's wait", 90, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.StageDriver();
    std::size_t waits_before = 0;
    std::size_t checks_before = 0;
    rig.Run([&] {
      winter_test::StartWinterGraphics();
      waits_before = rig.log.waits.size();
      checks_before = rig.log.key_checks.size();
      if (c.key_at_ms == kOnEntry) PressKeyNow();
      if (c.key_at_ms && *c.key_at_ms >= 0) rig.host.ScheduleKey(rig.host.NowMs() + *c.key_at_ms);
      winter::Snowfall();
      EXPECT_EQ(winter::SnowFrame, c.frames);
      EXPECT_EQ(platform::Pc().keyboard.size(), c.key_at_ms ? 1u : 0u) << "the key stays unread";
    });
    const std::vector<std::uint32_t> waits(rig.log.waits.begin() + waits_before,
                                           rig.log.waits.end());
    EXPECT_EQ(waits, std::vector<std::uint32_t>(c.frames, 15));
    std::vector<bool> checks(c.frames, false);
    checks.back() = c.key_at_ms.has_value();
    EXPECT_EQ(
        std::vector<bool>(rig.log.key_checks.begin() + checks_before, rig.log.key_checks.end()),
        checks);
  }
}

// On a black screen, flakes start in rows 20 to 479 and wrap from row 480 to
// row 1: after the first frame rows 0 to 20 are empty, later the top rows get
// snow by wrapping, but row 0 never does.
TEST(SnowfallTest, NoFlakeEverReachesRowZero) {
  Rig rig;
  rig.StageDriver();
  int frames_seen = 0;
  int first_frame_snow_up_to_row_20 = -1;
  int row_1_snow = 0;
  int row_0_snow = 0;
  int snow_below = 0;
  rig.Run([&] {
    winter_test::StartWinterGraphics();
    rig.host.on_advance = [&](std::uint64_t, std::uint64_t) {
      ++frames_seen;
      int top_snow = 0;
      for (int x = 0; x < kWidth; ++x) {
        row_0_snow += platform::GetPixel(x, 0) != 0;
        row_1_snow += platform::GetPixel(x, 1) == 15;
        for (int y = 0; y <= 20; ++y) top_snow += platform::GetPixel(x, y) != 0;
        snow_below += platform::GetPixel(x, 240) == 15;
      }
      if (frames_seen == 1) first_frame_snow_up_to_row_20 = top_snow;
    };
    winter::Snowfall();
    rig.host.on_advance = nullptr;
  });
  EXPECT_EQ(frames_seen, 300);
  EXPECT_EQ(first_frame_snow_up_to_row_20, 0);
  EXPECT_EQ(row_0_snow, 0);
  EXPECT_GT(row_1_snow, 0);
  EXPECT_GT(snow_below, 0);
}

// Every run takes 800 numbers, a column and a row per flake, and nothing more.
TEST(SnowfallTest, EachRunMovesTheGeneratorByExactlyEightHundredDraws) {
  Rig rig;
  rig.StageDriver();
  rig.Run([] {
    winter_test::StartWinterGraphics();
    for (int run = 1; run <= 2; ++run) {
      std::uint32_t& seed = platform::Pc().runtime.random_seed;
      const std::uint32_t before = seed;
      for (int draw = 0; draw < 800; ++draw) platform::RandomBelow(640);
      const std::uint32_t after_800 = seed;
      seed = before;
      PressKeyNow();
      winter::Snowfall();
      platform::Pc().keyboard.Clear();
      EXPECT_EQ(seed, after_800) << "run " << run;
    }
  });
}

}  // namespace
