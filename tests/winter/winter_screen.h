// What the winter tests share: the show's 640×480 graphics, and painting and
// reading the screen through the library.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/graph.h"
#include "show/graphics_startup.h"
#include "show/show_sequence.h"
#include "winter/light_data.h"

namespace winter_test {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// Graphics as the show has it for the winter scene: Svga256 mode 2, all colour 0.
inline void StartWinterGraphics() {
  show::InitPaths();
  show::SvgaMode = 2;
  show::StartGraphics();
}

inline void PaintScreen(const std::function<std::uint8_t(int x, int y)>& color_at) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) platform::PutPixel(x, y, color_at(x, y));
  }
}

// The colour at the middle of the bulb at `position`, which names the bulb put
// there last (no image's middle pixel departs from its fill).
inline int BulbAt(int position) {
  const winter::LightPosition& at = winter::LightPositions[position];
  return platform::GetPixel(at.x + winter::kLightSize / 2, at.y + winter::kLightSize / 2);
}

}  // namespace winter_test
