// The 14 bulb images, built at compile time from one drawn shape.
#include "winter/light_data.h"

#include <string_view>

namespace winter {
namespace {

// F is the image's fill colour, 2 is colour index 2: the corners are part of
// the image, so every bulb covers a whole 11×11 square of the picture.
constexpr std::array<std::string_view, kLightSize> kBulbShape = {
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

constexpr std::uint8_t kCornerColor = 2;
constexpr std::size_t kHeaderBytes = 4;

// Bulb 13 was drawn with one stray pixel in its fourth row, middle column.
constexpr std::uint8_t kOddBulb = 13;
constexpr int kOddRow = 3;
constexpr int kOddColumn = 5;
constexpr std::uint8_t kOddColor = 3;

constexpr LightSprite MakeSprite(std::uint8_t fill) {
  LightSprite sprite{};
  sprite.bytes[0] = kLightSize - 1;  // width − 1, low byte; the high bytes stay 0
  sprite.bytes[2] = kLightSize - 1;  // height − 1
  for (int row = 0; row < kLightSize; ++row) {
    for (int column = 0; column < kLightSize; ++column) {
      const bool odd = fill == kOddBulb && row == kOddRow && column == kOddColumn;
      const char drawn = kBulbShape[row][column];
      sprite.bytes[kHeaderBytes + row * kLightSize + column] =
          odd ? kOddColor : (drawn == 'F' ? fill : kCornerColor);
    }
  }
  return sprite;
}

constexpr std::array<LightSprite, 14> MakeSprites() {
  std::array<LightSprite, 14> sprites{};
  for (std::size_t image = 0; image < sprites.size(); ++image) {
    sprites[image] = MakeSprite(kLightFills[image]);
  }
  return sprites;
}

}  // namespace

constinit const std::array<LightSprite, 14> LightSprites = MakeSprites();

}  // namespace winter
