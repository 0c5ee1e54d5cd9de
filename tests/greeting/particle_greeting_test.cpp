// The particle greeting against its screens: the letters and their colours,
// the particles made from the grey text, their colours in flight, the waits
// and the random numbers taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "greeting/greeting_screen.h"
#include "greeting/particle_greeting.h"
#include "platform/graph.h"
#include "platform/machine.h"
#include "platform/short_text.h"
#include "show/graphics_startup.h"
#include "show/show_sequence.h"
#include "support/rig.h"

namespace {

using testing_rig::Rig;

using greeting_test::CaptureScreen;
using greeting_test::kHeight;
using greeting_test::kWidth;
using greeting_test::Screen;
using greeting_test::StartGreetingGraphics;

struct Point {
  int x = 0;
  int y = 0;
};

// A text drawn as the greeting places it, character i in colour_of(i), on a
// freshly started screen.
Screen DrawText(const std::string& text, const std::function<std::uint16_t(int)>& colour_of) {
  Rig rig;
  rig.StageDriver();
  Screen screen;
  rig.Run([&] {
    StartGreetingGraphics();
    const platform::ShortText shown(text);
    for (int i = 1; i <= static_cast<int>(shown.size()); ++i) {
      platform::SetColor(colour_of(i));
      platform::OutTextXY(80 + 8 * i, 64, shown.CharAt(i));
    }
    screen = CaptureScreen();
  });
  return screen;
}

// The lit pixels of the text's grey drawing inside the scanned rectangle, in
// scan order: column by column, each from the top.
std::vector<Point> LitPixels(const std::string& text) {
  const Screen grey = DrawText(text, [](int) { return 7; });
  std::vector<Point> lit;
  for (int x = 14; x <= 240; ++x) {
    for (int y = 10; y <= 87; ++y) {
      if (grey[y * kWidth + x] != 0) lit.push_back({x, y});
    }
  }
  return lit;
}

std::uint32_t NextSeed(std::uint32_t seed) {
  return seed * 134775813u + 1u;
}
std::uint16_t Draw(std::uint32_t& seed, std::uint16_t n) {
  seed = NextSeed(seed);
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(seed) * n) >> 32);
}

int Towards(int from, int to, int steps) {
  return from + std::clamp(to - from, -steps, steps);
}

// Where a particle stands after frame f of the 240, flying one pixel per axis a frame.
Point PositionAfter(Point home, Point scatter, int frame) {
  const int out = std::min(frame, 120);
  Point p{Towards(home.x, scatter.x, out), Towards(home.y, scatter.y, out)};
  if (frame > 120) p = {Towards(p.x, home.x, frame - 120), Towards(p.y, home.y, frame - 120)};
  return p;
}

struct GreetingRun {
  int code = -1;
  Screen lead;                   // during the wait after the lead text
  std::map<int, Screen> frames;  // during the wait after frame f
  Screen final_screen;           // when the greeting returns
  std::uint32_t seed_after = 0;
  std::vector<std::uint32_t> waits;
};

GreetingRun RunGreeting(
    std::int16_t kind, const show::GreetingWords& words = {},
    const std::function<void()>& before = [] {}) {
  Rig rig;
  rig.StageDriver();
  GreetingRun run;
  int frame = 0;
  rig.host.on_advance = [&](std::uint64_t from_ms, std::uint64_t to_ms) {
    if (to_ms - from_ms == 800 && run.lead.empty()) run.lead = CaptureScreen();
    if (to_ms - from_ms == 12) run.frames[++frame] = CaptureScreen();
  };
  run.code = rig.Run([&] {
    StartGreetingGraphics();
    before();
    rig.log.waits.clear();
    greeting::ParticleGreeting(kind, words);
    run.final_screen = CaptureScreen();
    run.seed_after = platform::Pc().runtime.random_seed;
  });
  run.waits = rig.log.waits;
  return run;
}

struct Kind {
  std::int16_t kind;
  std::string lead_shown;      // positions 1 to 21 of the lead text
  std::string particle_shown;  // positions 1 to 15 of the particle text
};

void PrintTo(const Kind& k, std::ostream* os) {
  *os << "kind " << k.kind;
}

class ParticleGreetingTest : public testing::TestWithParam<Kind> {};

TEST_P(ParticleGreetingTest, DrawsTheTextsAndFliesTheParticles) {
  const Kind& k = GetParam();
  const GreetingRun run = RunGreeting(k.kind);
  ASSERT_EQ(run.code, 0);

  // Lead letters in 1..15 then 1..6; the final ones start at 7, after the grey pass.
  EXPECT_EQ(run.lead, DrawText(k.lead_shown, [](int i) { return (i - 1) % 15 + 1; }));
  EXPECT_EQ(run.final_screen, DrawText(k.particle_shown, [](int i) { return (i + 5) % 15 + 1; }));

  std::vector<std::uint32_t> waits{800, 500};
  waits.insert(waits.end(), 240, 12);
  waits.push_back(1000);
  EXPECT_EQ(run.waits, waits);

  // One particle per lit pixel, two numbers each: x then y.
  const std::vector<Point> homes = LitPixels(k.particle_shown);
  const int count = static_cast<int>(homes.size());
  std::uint32_t seed = 0;
  std::vector<Point> scatter;
  for (int n = 0; n < count; ++n) {
    const int x = Draw(seed, 320);
    scatter.push_back({x, Draw(seed, 200)});
  }
  EXPECT_EQ(run.seed_after, seed);
  ASSERT_EQ(run.frames.size(), 240u);
  if (count == 0) return;

  // The last particle is drawn last in its frame, so nothing covers it; its
  // colour is ((f − 1)·count + n) mod 16 with n = count.
  for (int f : {1, 2, 7, 120, 121, 133, 239, 240}) {
    SCOPED_TRACE(f);
    const Point at = PositionAfter(homes.back(), scatter.back(), f);
    EXPECT_EQ(run.frames.at(f)[at.y * kWidth + at.x], ((f - 1) * count + count) % 16);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParticleGreetingTest,
                         testing::Values(Kind{1, "...HAPPY AND FINE ...", "...END OF YEAR."},
                                         Kind{2, "NEW YEAR'S EVE.......", "CHRISMAS EVE."},
                                         // Unknown kinds draw nothing and make no particle.
                                         Kind{0, "", ""}),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return "Kind" + std::to_string(info.param.kind);
                         });

// A screen already full of colour lights every scanned pixel: the table takes
// the first MaxParticles of them and no more.
TEST(ParticleGreeting, MoreLitPixelsThanTheTableHoldsStopAtTheTable) {
  const GreetingRun run = RunGreeting(1, {}, [] {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) platform::PutPixel(x, y, 3);
    }
  });
  ASSERT_EQ(run.code, 0);
  std::uint32_t seed = 0;
  for (int i = 0; i < 2 * greeting::MaxParticles; ++i) seed = NextSeed(seed);
  EXPECT_EQ(run.seed_after, seed);
}

}  // namespace

TEST(OwnLineStart, CentresEachLineAndTheLinesAsABlock) {
  struct Case {
    int line, lines, length, x, y;
  };
  const Case cases[] = {
      {0, 1, 0, 160, 64},  {0, 1, 1, 156, 64}, {0, 1, 13, 108, 64},
      {0, 1, 38, 8, 64},   {0, 2, 5, 140, 59}, {1, 2, 4, 144, 69},
      {0, 3, 10, 120, 54}, {1, 3, 3, 148, 64}, {2, 3, 38, 8, 74},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "line " << c.line << " of " << c.lines << ", length " << c.length);
    const greeting::LineStart start = greeting::OwnLineStart(c.line, c.lines, c.length);
    EXPECT_EQ(start.x, c.x);
    EXPECT_EQ(start.y, c.y);
  }
}

// What a card maker shows as the original's: the characters the fixed
// positions draw, 21 of a lead and 15 of a sparks' text.
TEST(OriginalAsShown, IsWhatTheFixedPositionsDraw) {
  using show::CardTextId;
  const std::pair<CardTextId, const char*> cases[] = {
      {CardTextId::kOpeningLead, "...HAPPY AND FINE ..."},
      {CardTextId::kOpeningText, "...END OF YEAR."},
      {CardTextId::kClosingLead, "NEW YEAR'S EVE......."},
      {CardTextId::kClosingText, "CHRISMAS EVE."},
  };
  for (const auto& [id, shown] : cases) EXPECT_EQ(greeting::OriginalAsShown(id), shown);
}

// The opening greeting with words of one's own, a text left out standing as
// the original's.
struct OwnWords {
  const char* name;
  show::GreetingWords words;
  std::size_t least_particles = 0;
};

void PrintTo(const OwnWords& w, std::ostream* os) {
  *os << w.name;
}

std::vector<greeting_test::Place> PlacesOf(const show::CardText& own, const std::string& shown,
                                           int positions) {
  return own ? greeting_test::OwnPlaces(*own) : greeting_test::OriginalPlaces(shown, positions);
}

class OwnWordsTest : public testing::TestWithParam<OwnWords> {};

TEST_P(OwnWordsTest, DrawTheirLayoutAndTheParticlesLandHome) {
  const show::GreetingWords& words = GetParam().words;
  const GreetingRun run = RunGreeting(1, words);
  ASSERT_EQ(run.code, 0);

  const auto lead = PlacesOf(words.lead, "...HAPPY AND FINE ...", 21);
  const auto particle = PlacesOf(words.particle, "...END OF YEAR.", 15);
  const int p = static_cast<int>(particle.size());
  const int l = static_cast<int>(lead.size());
  EXPECT_EQ(run.lead, greeting_test::DrawPlaces(lead, greeting_test::CyclingAfter(p)));
  // Every particle back on its home pixel: nothing but the text's letters is left.
  EXPECT_EQ(run.final_screen,
            greeting_test::DrawPlaces(particle, greeting_test::CyclingAfter(p + l)));

  std::vector<std::uint32_t> waits{800, 500};
  waits.insert(waits.end(), 240, 12);
  waits.push_back(1000);
  EXPECT_EQ(run.waits, waits);

  // Own words are looked for over the whole screen, and the table holds them all.
  const Screen grey = greeting_test::DrawPlaces(particle, [](int) { return 7; });
  const bool own = words.particle.has_value();
  std::size_t lit = 0;
  for (int y = own ? 0 : 10; y <= (own ? kHeight - 1 : 87); ++y) {
    for (int x = own ? 0 : 14; x <= (own ? kWidth - 1 : 240); ++x) lit += grey[y * kWidth + x] != 0;
  }
  EXPECT_GE(lit, GetParam().least_particles);
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < 2 * lit; ++i) seed = NextSeed(seed);
  EXPECT_EQ(run.seed_after, seed);
}

const std::string kFullLine(38, '#');

INSTANTIATE_TEST_SUITE_P(
    Cards, OwnWordsTest,
    testing::Values(
        OwnWords{"AccentsOnOneLine",
                 {{{"Joyeux No\x89l"}},
                  {{"\xAD"
                    "Feliz Navidad!"}}}},
        OwnWords{"ThreeLinesWithABlankOne",
                 {{{"GOD JUL", "OCH", "GOTT NYTT \x8FR"}}, {{"GOD JUL", "", "GOTT NYTT \x8FR"}}}},
        OwnWords{"OwnLeadOriginalParticleText", {{{"HI"}}, std::nullopt}},
        // More lit pixels than the original's table holds.
        OwnWords{"FullLinesOfParticles",
                 {std::nullopt, {{kFullLine, kFullLine, kFullLine}}},
                 greeting::MaxParticles + 1},
        OwnWords{"EmptyTexts", {{std::vector<std::string>{}}, {std::vector<std::string>{}}}}),
    [](const testing::TestParamInfo<OwnWords>& info) { return std::string(info.param.name); });
