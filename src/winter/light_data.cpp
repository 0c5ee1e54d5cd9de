// The 14 bulb images, built at compile time from one drawn shape, and the 33
// places on the fir tree where the lights show puts them.
#include "winter/light_data.h"

#include <string_view>

namespace winter {
namespace {

// F is the image's fill colour, 2 is colour index 2: the corners are part of
// the image, so every bulb covers a whole 11×11 square of the picture.
constexpr std::array<std::string_view, LightSize> BulbShape = {
    "222FFFFF222",  //
    "22FFFFFFF22",  //
    "2FFFFFFFFF2",  //
    "FFFFFFFFFFF",  //
    "FFFFFFFFFFF",  //
    "FFFFFFFFFFF",  //
    "FFFFFFFFFFF",  //
    "FFFFFFFFFFF",  //
    "2FFFFFFFFF2",  //
    "22FFFFFFF22",  //
    "222FFFFF222",  //
};

constexpr std::uint8_t CornerColor = 2;
constexpr std::size_t HeaderBytes = 4;

// Bulb 13 was drawn with one stray pixel in its fourth row, middle column.
constexpr std::uint8_t OddBulb = 13;
constexpr int OddRow = 3;
constexpr int OddColumn = 5;
constexpr std::uint8_t OddColor = 3;

constexpr LightSprite MakeSprite(std::uint8_t fill) {
  LightSprite sprite{};
  sprite.bytes[0] = LightSize - 1;  // width − 1, low byte; the high bytes stay 0
  sprite.bytes[2] = LightSize - 1;  // height − 1
  for (int row = 0; row < LightSize; ++row) {
    for (int column = 0; column < LightSize; ++column) {
      const bool odd = fill == OddBulb && row == OddRow && column == OddColumn;
      const char drawn = BulbShape[row][column];
      sprite.bytes[HeaderBytes + row * LightSize + column] =
          odd ? OddColor : (drawn == 'F' ? fill : CornerColor);
    }
  }
  return sprite;
}

constexpr std::array<LightSprite, 14> MakeSprites() {
  std::array<LightSprite, 14> sprites{};
  for (std::size_t image = 0; image < sprites.size(); ++image) {
    sprites[image] = MakeSprite(LightFills[image]);
  }
  return sprites;
}

static_assert(sizeof(LightPosition) == 4, "x then y, two 16-bit words a position");

}  // namespace

constinit const std::array<LightSprite, 14> LightSprites = MakeSprites();

// Three pairs lie one pixel apart and overlap almost wholly: 12 and 17, 13 and
// 18, 15 and 16; the later one of a pair covers the earlier.
constinit const std::array<LightPosition, LightPositionCount> LightPositions = {{
    {390, 90},  {373, 113}, {414, 115}, {347, 174}, {374, 165}, {416, 165}, {443, 174},
    {317, 237}, {341, 222}, {373, 213}, {412, 213}, {448, 222}, {485, 236}, {308, 273},
    {372, 242}, {416, 242}, {416, 243}, {486, 237}, {308, 274}, {472, 274}, {284, 310},
    {329, 310}, {369, 296}, {417, 296}, {454, 318}, {509, 311}, {255, 358}, {304, 354},
    {360, 348}, {413, 348}, {464, 361}, {515, 369}, {547, 363},
}};

}  // namespace winter
