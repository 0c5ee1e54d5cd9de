// The bulb images and their places: the disc with its colour-2 corners, bulb
// 13's stray pixel, the image order by fill colour, and where the bulbs lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/rig.h"
#include "winter/light_data.h"
#include "winter_screen.h"

namespace {

using winter::kLightSize;
using winter::LightPositions;
using winter::LightSprites;

// These tests check the bulb images byte by byte, then the table of places by arithmetic alone,
// and last draw two neighbouring bulbs on a real graphics screen and read the pixels back. Pixel
// and IsCorner serve the image checks, and Pixel also supplies the expected values for the drawn
// bulb. Pixel data starts after four header bytes, two 16-bit words holding width and height less
// one.
constexpr int kPixelBase = 4;

// Pixels lie row by row, one byte each, so row 3, column 5 is byte 4 + 3 * 11 + 5 = 42.
int Pixel(const winter::LightSprite& sprite, int row, int column) {
  return sprite.bytes[kPixelBase + row * kLightSize + column];
}

// The six pixels nearest each corner: within two steps of it along the grid.
bool IsCorner(int row, int column) {
  // Each min folds the far half onto the near one, so one test serves all four corners. Row 1,
  // column 9 gives 1 + 1 = 2, a corner; row 1, column 8 gives 1 + 2 = 3, part of the disc.
  return std::min(row, kLightSize - 1 - row) + std::min(column, kLightSize - 1 - column) < 3;
}

TEST(LightSpritesTest, EveryImageIsTheElevenByElevenDiscInItsFillWithCornersOfColourTwo) {
  // The fills run downwards from 15 and skip 14 and 2. As no fill is 2, a pixel can't count as
  // both fill and corner below.
  const std::uint8_t fills[14] = {15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 1, 0};
  for (int image = 0; image < 14; ++image) {
    SCOPED_TRACE("image " + std::to_string(image));
    const winter::LightSprite& sprite = LightSprites[image];
    const int fill = fills[image];
    EXPECT_EQ(winter::kLightFills[image], fill);
    EXPECT_EQ(sprite.bytes[0], 10);
    EXPECT_EQ(sprite.bytes[1], 0);
    EXPECT_EQ(sprite.bytes[2], 10);
    EXPECT_EQ(sprite.bytes[3], 0);
    int fill_pixels = 0;
    int corner_pixels = 0;
    for (int row = 0; row < kLightSize; ++row) {
      for (int column = 0; column < kLightSize; ++column) {
        const bool odd = fill == 13 && row == 3 && column == 5;
        const int expected = odd ? 3 : (IsCorner(row, column) ? 2 : fill);
        EXPECT_EQ(Pixel(sprite, row, column), expected) << "row " << row << " column " << column;
        fill_pixels += Pixel(sprite, row, column) == fill;
        corner_pixels += Pixel(sprite, row, column) == 2;
      }
    }
    // Four corners of six pixels leave 121 - 24 = 97 for the disc; the stray pixel of colour 3
    // takes one from fill 13.
    EXPECT_EQ(fill_pixels, fill == 13 ? 96 : 97);
    EXPECT_EQ(corner_pixels, 24);
  }
}

TEST(LightPositionsTest, EveryBulbLiesOnTheScreenAndOnlyThreePairsOverlap) {
  const auto overlap = [](const winter::LightPosition& a, const winter::LightPosition& b) {
    // Both distances must be under 11: bulbs 10 columns apart in the same row share a column,
    // while at 11 they only touch.
    return std::abs(a.x - b.x) < kLightSize && std::abs(a.y - b.y) < kLightSize;
  };
  std::vector<std::pair<int, int>> overlapping;
  for (int p = 0; p < winter::kLightPositionCount; ++p) {
    const winter::LightPosition& at = LightPositions[p];
    EXPECT_GE(at.x, 0) << "position " << p;
    EXPECT_GE(at.y, 0) << "position " << p;
    EXPECT_LE(at.x + kLightSize, winter_test::kWidth) << "position " << p;
    EXPECT_LE(at.y + kLightSize, winter_test::kHeight) << "position " << p;
    // Starting at p + 1 takes each pair once, lower index first, which gives the order of the
    // expected list.
    for (int q = p + 1; q < winter::kLightPositionCount; ++q) {
      if (overlap(at, LightPositions[q])) overlapping.emplace_back(p, q);
    }
  }
  const std::vector<std::pair<int, int>> expected = {{12, 17}, {13, 18}, {15, 16}};
  EXPECT_EQ(overlapping, expected);
  // The overlap check sees only distances between bulbs, so fixed coordinates are needed to notice
  // the whole table shifting a little.
  EXPECT_EQ(LightPositions[0].x, 390);
  EXPECT_EQ(LightPositions[0].y, 90);
  EXPECT_EQ(LightPositions[32].x, 547);
  EXPECT_EQ(LightPositions[32].y, 363);
}

// Position 16 lies one row below 15: only the top row of the image put at 15
// stays visible above the whole image put at 16, bulb 13's stray pixel included.
TEST(LightPositionsTest, PositionSixteenCoversAllButTheTopRowOfFifteen) {
  testing_rig::Rig rig;
  rig.StageDriver();
  rig.Run([] {
    winter_test::StartWinterGraphics();
    const winter::LightPosition& at15 = LightPositions[15];
    const winter::LightPosition& at16 = LightPositions[16];
    // Operation 0 copies every pixel, colour-2 corners included, so the second image replaces what
    // it covers. Swapping the two calls would leave 15 on top.
    platform::PutImage(at15.x, at15.y, LightSprites[winter::Bulb(9)].bytes.data(), 0);
    platform::PutImage(at16.x, at16.y, LightSprites[winter::Bulb(13)].bytes.data(), 0);

    // In row 0 the corners take columns 0 to 2 and 8 to 10, leaving five pixels of fill.
    const int top_row[kLightSize] = {2, 2, 2, 9, 9, 9, 9, 9, 2, 2, 2};
    for (int column = 0; column < kLightSize; ++column) {
      EXPECT_EQ(platform::GetPixel(at15.x + column, at15.y), top_row[column]) << column;
    }
    const winter::LightSprite& bulb13 = LightSprites[winter::Bulb(13)];
    for (int row = 0; row < kLightSize; ++row) {
      for (int column = 0; column < kLightSize; ++column) {
        EXPECT_EQ(platform::GetPixel(at16.x + column, at16.y + row), Pixel(bulb13, row, column))
            << "row " << row << " column " << column;
      }
    }
    // The loop above compares the screen with the image's own bytes; this pins the stray pixel's
    // colour as a plain number.
    EXPECT_EQ(platform::GetPixel(at16.x + 5, at16.y + 3), 3);
    // Nothing outside the 11 × 12 block.
    for (int column = -1; column <= kLightSize; ++column) {
      // Columns -1 to 11 take in the diagonal neighbours too, so this loop and the next check a
      // closed ring one pixel wide around the block.
      EXPECT_EQ(platform::GetPixel(at15.x + column, at15.y - 1), 0);
      EXPECT_EQ(platform::GetPixel(at15.x + column, at16.y + kLightSize), 0);
    }
    for (int row = 0; row < kLightSize + 1; ++row) {
      EXPECT_EQ(platform::GetPixel(at15.x - 1, at15.y + row), 0);
      EXPECT_EQ(platform::GetPixel(at15.x + kLightSize, at15.y + row), 0);
    }
  });
}

}  // namespace
