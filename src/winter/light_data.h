// The bulb images and the places on the tree where they go: constant data. The
// places are header-only so that the picture painter (src/assets/sapin_painter.cpp) and
// its test shape the tree around the very same table.
#pragma once

#include <array>
#include <cstdint>

namespace winter {

// One bulb image in the layout PutImage takes: width−1 and height−1 as 16-bit
// little-endian words, then 11 rows of 11 colour bytes, then 57 unread bytes.
struct LightSprite {
  std::array<std::uint8_t, 182> bytes;
};

// Upper-left corner of a bulb on the 640×480 screen.
struct LightPosition {
  std::int16_t x;
  std::int16_t y;
};

inline constexpr int kLightSize = 11;  // pixels, both ways
inline constexpr int kLightPositionCount = 33;

// The fill colour of each image, in the order of LightSprites. The show names a
// bulb by its fill colour: bulb 13 is image 1.
inline constexpr std::array<std::uint8_t, 14> kLightFills = {15, 13, 12, 11, 10, 9, 8,
                                                             7,  6,  5,  4,  3,  1, 0};

// The image index of the bulb with this fill colour. A colour that no image has
// (2, 14) does not compile.
consteval std::uint8_t Bulb(int fill) {
  for (std::uint8_t image = 0; image < kLightFills.size(); ++image) {
    if (kLightFills[image] == fill) return image;
  }
  throw "no bulb has this fill colour";
}

extern const std::array<LightSprite, 14> LightSprites;

// Three pairs lie one pixel apart and overlap almost wholly: 12 and 17, 13 and
// 18, 15 and 16; the later one of a pair covers the earlier.
inline constexpr std::array<LightPosition, kLightPositionCount> LightPositions = {{
    {390, 90},  {373, 113}, {414, 115}, {347, 174}, {374, 165}, {416, 165}, {443, 174},
    {317, 237}, {341, 222}, {373, 213}, {412, 213}, {448, 222}, {485, 236}, {308, 273},
    {372, 242}, {416, 242}, {416, 243}, {486, 237}, {308, 274}, {472, 274}, {284, 310},
    {329, 310}, {369, 296}, {417, 296}, {454, 318}, {509, 311}, {255, 358}, {304, 354},
    {360, 348}, {413, 348}, {464, 361}, {515, 369}, {547, 363},
}};
static_assert(sizeof(LightPosition) == 4, "x then y, two 16-bit words a position");

}  // namespace winter
