// What the greeting tests share: the greeting's 320×200 screen, read through
// the library, and texts drawn where a greeting places their characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "greeting/particle_greeting.h"
#include "platform/bios.h"
#include "platform/code_pages.h"
#include "platform/graph.h"
#include "platform/short_text.h"
#include "show/graphics_startup.h"
#include "show/show_sequence.h"
#include "support/rig.h"

namespace greeting_test {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
using Screen = std::vector<std::uint8_t>;

inline Screen CaptureScreen() {
  Screen screen(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      screen[y * kWidth + x] = static_cast<std::uint8_t>(platform::GetPixel(x, y));
    }
  }
  return screen;
}

inline void StartGreetingGraphics() {
  show::InitPaths();
  show::SvgaMode = 0;
  show::StartGraphics();
}

// One character position of a text pass; an empty character draws nothing.
struct Place {
  int x = 0;
  int y = 0;
  std::string character;
};

// The original's fixed positions 1 to `positions`, over the characters of a text they show.
inline std::vector<Place> OriginalPlaces(const std::string& shown, int positions) {
  std::vector<Place> places;
  for (int i = 1; i <= positions; ++i) {
    places.push_back(
        {80 + 8 * i, 64, i <= static_cast<int>(shown.size()) ? shown.substr(i - 1, 1) : ""});
  }
  return places;
}

// Own words: every character of every line, each line from its start.
inline std::vector<Place> OwnPlaces(const std::vector<std::string>& lines) {
  std::vector<Place> places;
  const int count = static_cast<int>(lines.size());
  for (int k = 0; k < count; ++k) {
    const std::string& line = lines[static_cast<std::size_t>(k)];
    const greeting::LineStart start =
        greeting::OwnLineStart(k, count, static_cast<int>(line.size()));
    for (std::size_t j = 0; j < line.size(); ++j) {
      places.push_back({start.x + 8 * static_cast<int>(j), start.y, line.substr(j, 1)});
    }
  }
  return places;
}

// The places drawn on a freshly started screen, position i (from 1) in colour_of(i), in the
// face of `code_page`.
inline Screen DrawPlaces(const std::vector<Place>& places,
                         const std::function<std::uint16_t(int)>& colour_of,
                         int code_page = platform::kDefaultCodePage) {
  testing_rig::Rig rig;
  rig.StageDriver();
  Screen screen;
  rig.Run([&] {
    platform::SelectCodePage(code_page);
    StartGreetingGraphics();
    for (std::size_t i = 0; i < places.size(); ++i) {
      platform::SetColor(colour_of(static_cast<int>(i) + 1));
      platform::OutTextXY(places[i].x, places[i].y, platform::ShortText(places[i].character));
    }
    screen = CaptureScreen();
  });
  return screen;
}

// The letter colours a pass shows after `before` earlier positions: TextColor
// runs 1 to 15 and round again over every position of every pass.
inline std::function<std::uint16_t(int)> CyclingAfter(int before) {
  return [before](int i) { return static_cast<std::uint16_t>((before + i - 1) % 15 + 1); };
}

}  // namespace greeting_test
