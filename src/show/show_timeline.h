// The show's timeline without a key: where each phase starts, the moment all
// bulbs are lit, and its length, in milliseconds of its waits from the start.
// Hosts, scripts and the page reach these through the program (the trace's
// last line is at the length); the golden test holds the show to them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace show {

struct PhaseStart {
  const char* name;
  std::uint32_t ms;
};

inline constexpr std::array<PhaseStart, 6> kPhaseStarts = {{
    {"opening greeting", 0},
    {"picture", 5780},
    {"first snowfall", 5780},
    {"tree lights", 10280},
    {"closing snowfall", 101940},
    {"closing greeting", 106440},
}};

// The first lighting puts a white bulb at each of the 33 places with no wait
// between, as the lights begin, then waits 600 ms before the colour cycle:
// midway through that wait the screen holds the picture with all 33 bulbs
// white on it. The opening greeting takes as long whatever its words, so the
// moment holds for every card.
// Where the phase named `phase` starts.
constexpr std::uint32_t StartOf(std::string_view phase) {
  for (const PhaseStart& start : kPhaseStarts) {
    if (phase == start.name) return start.ms;
  }
  return 0;
}

inline constexpr std::uint32_t kAllLitMs = StartOf("tree lights") + 600 / 2;

inline constexpr std::uint32_t kShowLengthMs = 111620;

}  // namespace show
