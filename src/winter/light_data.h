// The bulb images and the places on the tree where they go: constant data.
#pragma once

#include <array>
#include <cstdint>

namespace winter {

// One bulb image in the layout PutImage takes: width−1 and height−1 as 16-bit
// little-endian words, then 11 rows of 11 colour bytes, then 57 unread bytes.
struct LightSprite {
  std::array<std::uint8_t, 182> bytes;
};

struct LightPosition {
  std::int16_t x;
  std::int16_t y;
};

extern const std::array<LightSprite, 14> LightSprites;
extern const std::array<LightPosition, 33> LightPositions;

}  // namespace winter
