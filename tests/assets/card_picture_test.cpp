// The card maker's pixel work on photos made in memory: crops, the palette
// roles the show gives entries 0-15, the dark tones under the snow, the frame
// on the painted scene, and the same bytes on every run.
#include "assets/card_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "assets/picture_check.h"
#include "assets/sapin_painter.h"
#include "winter/light_data.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace {

using assets::Crop;
using assets::Place;
using assets::Snow;

constexpr int kW = 640, kH = 480;
constexpr std::size_t kPixels = 54 + 1024;

// A photo whose colour at (x, y) is colour(x, y), alpha 255 unless it says otherwise.
template <typename ColourOf>
assets::Rgba8Image Photo(int width, int height, ColourOf colour) {
  assets::Rgba8Image photo{width, height,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<std::uint8_t, 4> c = colour(x, y);
      std::copy(c.begin(), c.end(),
                photo.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4);
    }
  }
  return photo;
}

// A busy photo: smooth colour ramps with a dark left band and a bright right one.
assets::Rgba8Image Busy(int width = 1024, int height = 768) {
  return Photo(width, height, [&](int x, int y) -> std::array<std::uint8_t, 4> {
    if (x < width / 4) return {static_cast<std::uint8_t>(y % 12), 4, 8, 255};
    return {static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
            static_cast<std::uint8_t>((x + y) % 256), 255};
  });
}

struct Made {
  std::vector<std::uint8_t> bmp;
  std::uint8_t At(int x, int y) const {
    return bmp[kPixels + static_cast<std::size_t>(kH - 1 - y) * kW + x];
  }
  std::array<std::uint8_t, 3> Entry(int i) const {
    return {bmp[54 + i * 4 + 2], bmp[54 + i * 4 + 1], bmp[54 + i * 4]};
  }
};

Made MakeOrFail(const assets::Rgba8Image& photo, Place place, Snow snow, Crop crop = {}) {
  Made made;
  std::string error;
  EXPECT_TRUE(assets::MakeCardPicture(photo, {crop, place, snow}, made.bmp, error)) << error;
  EXPECT_EQ(assets::CheckPicture(made.bmp).verdict, assets::PictureVerdict::kGood);
  return made;
}

bool InBulbSquare(int x, int y) {
  for (const winter::LightPosition& bulb : winter::LightPositions) {
    if (x >= bulb.x && x < bulb.x + winter::kLightSize && y >= bulb.y &&
        y < bulb.y + winter::kLightSize)
      return true;
  }
  return false;
}

TEST(CardCropTest, ParsesAndRefuses) {
  struct Case {
    const char* text;
    bool good;
    Crop::Kind kind;
    std::int64_t x, y, width;
  };
  const Case cases[] = {
      {"center", true, Crop::Kind::kCenter, 0, 0, 0},
      {"top", true, Crop::Kind::kTop, 0, 0, 0},
      {"bottom", true, Crop::Kind::kBottom, 0, 0, 0},
      {"10,20,640", true, Crop::Kind::kRect, 10, 20, 640},
      {"0,0,3000000000", true, Crop::Kind::kRect, 0, 0, 3000000000},  // past int: kept as given
      {"0,0,99999999999999999999", false, {}, 0, 0, 0},               // past 64 bits
      {"10,20", false, {}, 0, 0, 0},
      {"10,20,640,1", false, {}, 0, 0, 0},
      {"a,b,c", false, {}, 0, 0, 0},
      {"0,0,3", false, {}, 0, 0, 0},
      {"middle", false, {}, 0, 0, 0},
      {"", false, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Crop crop;
    std::string error;
    ASSERT_EQ(assets::ParseCrop(c.text, crop, error), c.good) << c.text;
    if (!c.good) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(crop.kind, c.kind) << c.text;
    EXPECT_EQ(crop.x, c.x) << c.text;
    EXPECT_EQ(crop.y, c.y) << c.text;
    EXPECT_EQ(crop.width, c.width) << c.text;
  }
}

TEST(CardCropTest, RectanglesInThePhoto) {
  struct Case {
    int width, height;
    Crop crop;
    bool good;
    assets::Rect rect;
  };
  const Case cases[] = {
      {4000, 3000, {Crop::Kind::kCenter}, true, {0, 0, 4000, 3000}},
      {4000, 2000, {Crop::Kind::kCenter}, true, {667, 0, 2666, 2000}},  // wide: the middle
      {3000, 4000, {Crop::Kind::kCenter}, true, {0, 875, 3000, 2250}},  // tall: the middle
      {3000, 4000, {Crop::Kind::kTop}, true, {0, 0, 3000, 2250}},
      {3000, 4000, {Crop::Kind::kBottom}, true, {0, 1750, 3000, 2250}},
      {4000,
       2000,
       {Crop::Kind::kTop},
       true,
       {667, 0, 2666, 2000}},  // wide: top is the whole height
      {1, 1, {Crop::Kind::kCenter}, true, {0, 0, 1, 1}},
      {4000, 3000, {Crop::Kind::kRect, 100, 200, 1000}, true, {100, 200, 1000, 750}},
      {4000, 3000, {Crop::Kind::kRect, 0, 0, 4000}, true, {0, 0, 4000, 3000}},
      {4000, 3000, {Crop::Kind::kRect, 1, 0, 4000}, false, {}},
      {4000, 3000, {Crop::Kind::kRect, 0, 2300, 1000}, false, {}},
      {4000, 3000, {Crop::Kind::kRect, -1, 0, 1000}, false, {}},
      {4000, 3000, {Crop::Kind::kRect, 0, 0, 3000000000}, false, {}},
      {4000, 3000, {Crop::Kind::kRect, 2147483647, 0, 4}, false, {}},
      {4000, 3000, {Crop::Kind::kRect, 0, 0, INT64_MAX}, false, {}},
  };
  for (const Case& c : cases) {
    assets::Rect rect;
    std::string error;
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " crop " +
                             std::to_string(static_cast<int>(c.crop.kind)) + " " +
                             std::to_string(c.crop.x) + "," + std::to_string(c.crop.y) + "," +
                             std::to_string(c.crop.width);
    ASSERT_EQ(assets::CropRectangle(c.width, c.height, c.crop, rect, error), c.good) << what;
    if (!c.good) {
      EXPECT_NE(error.find("reaches outside the photo, which is " + std::to_string(c.width) + "×" +
                           std::to_string(c.height) + " pixels"),
                std::string::npos)
          << error;
      continue;
    }
    EXPECT_EQ(rect.x, c.rect.x) << what;
    EXPECT_EQ(rect.y, c.rect.y) << what;
    EXPECT_EQ(rect.width, c.rect.width) << what;
    EXPECT_EQ(rect.height, c.rect.height) << what;
  }
}

// A crop given in the photo's own pixels picks the same part of pixels shrunk on load.
TEST(CardCropTest, CropOfAPhotoShrunkOnLoad) {
  // The photo is 4000x3000; these pixels are it shrunk by 4. A green square
  // at 1800..2999 x 800..1799 in its own pixels, the rest red; the crop takes
  // 2000..2799 x 1000..1599, well inside it.
  const assets::Rgba8Image photo = [] {
    assets::Rgba8Image p = Photo(1000, 750, [](int x, int y) -> std::array<std::uint8_t, 4> {
      const bool green = x >= 450 && x < 750 && y >= 200 && y < 450;
      return green ? std::array<std::uint8_t, 4>{0, 200, 0, 255}
                   : std::array<std::uint8_t, 4>{200, 0, 0, 255};
    });
    p.photo_width = 4000;
    p.photo_height = 3000;
    return p;
  }();
  std::vector<std::uint8_t> rgb;
  std::string error;
  ASSERT_TRUE(assets::ScalePhoto(photo, {Crop::Kind::kRect, 2000, 1000, 800}, 64, 48, rgb, error))
      << error;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    ASSERT_LT(rgb[i], 20) << "pixel " << i / 3;
    ASSERT_GT(rgb[i + 1], 180) << "pixel " << i / 3;
  }
}

// Entries 0-15 keep their roles: the bulbs' colours are the painted picture's,
// the corners dark on a full photo; no photo pixel takes 1-15, so none is a
// colour a flake would wipe (8, 15).
TEST(CardPictureTest, PaletteRolesOnEveryPlaceAndSnow) {
  const auto painted = assets::SapinPalette();
  const assets::IndexedPicture scene = assets::PaintSapinPicture();
  const assets::Rgba8Image photo = Busy();
  for (const Place place : {Place::kFull, Place::kFrame}) {
    for (const Snow snow : {Snow::kDark, Snow::kNone}) {
      SCOPED_TRACE(std::string(place == Place::kFull ? "full" : "frame") +
                   (snow == Snow::kDark ? " dark" : " none"));
      const Made made = MakeOrFail(photo, place, snow);
      for (const int bulb : {1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 15})
        EXPECT_EQ(made.Entry(bulb), painted[bulb]) << bulb;
      const auto corner = made.Entry(2);
      if (place == Place::kFull) {
        EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 40) << "the corners are dark";
      } else {
        EXPECT_EQ(corner, painted[2]) << "the corners are the tree's green";
      }
      bool any_night = false;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const std::uint8_t index = made.At(x, y);
          const std::uint8_t under = scene.pixels[static_cast<std::size_t>(y) * kW + x];
          if (index != 0 && index < 16) {
            // Only the painted scene's own role pixels, where it painted them.
            ASSERT_EQ(place, Place::kFrame) << x << "," << y;
            ASSERT_EQ(index, under) << x << "," << y;
          }
          if (index == 0 && place == Place::kFull) any_night = true;
        }
      }
      if (place == Place::kFull) {
        EXPECT_EQ(any_night, snow == Snow::kDark);
      }
    }
  }
}

TEST(CardPictureTest, DarkTonesBecomeTheNightOnlyUnderSnowDark) {
  // Left half black with a little colour, right half mid-grey.
  const assets::Rgba8Image photo = Photo(800, 600, [](int x, int) -> std::array<std::uint8_t, 4> {
    return x < 400 ? std::array<std::uint8_t, 4>{12, 8, 20, 255}
                   : std::array<std::uint8_t, 4>{128, 128, 128, 255};
  });
  const Made dark = MakeOrFail(photo, Place::kFull, Snow::kDark);
  const Made none = MakeOrFail(photo, Place::kFull, Snow::kNone);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (x < 310) {
        ASSERT_EQ(dark.At(x, y), 0) << x << "," << y;
      }
      if (x > 330) {
        ASSERT_GE(dark.At(x, y), 16) << x << "," << y;
      }
      ASSERT_GE(none.At(x, y), 16) << x << "," << y;
    }
  }
  // The night takes the dark tones' own colour, as the DAC shows it.
  const auto night = dark.Entry(0);
  EXPECT_NEAR(night[0], 12, 4);
  EXPECT_NEAR(night[1], 8, 4);
  EXPECT_NEAR(night[2], 20, 4);
}

// The frame and its photo lie clear of every bulb square; the painted scene
// outside them is the painter's, its role pixels (0-15) at their own index.
// The scene the maker carries is the painter's of today, and comes back
// from its BMP whole: a card set into it is set into the show's own picture.
TEST(CardPictureTest, CarriedSceneIsThePaintersOwn) {
  const std::vector<std::uint8_t> painted = assets::PaintSapinBmp();
  const std::span<const std::uint8_t> carried = assets::BuiltSapinBmp();
  ASSERT_TRUE(std::equal(carried.begin(), carried.end(), painted.begin(), painted.end()));
  const assets::IndexedPicture scene = assets::PaintSapinPicture();
  const assets::IndexedPicture decoded = assets::DecodeBmp(carried);
  EXPECT_EQ(decoded.palette, scene.palette);
  EXPECT_EQ(decoded.pixels, scene.pixels);
  EXPECT_TRUE(assets::DecodeBmp(carried.first(carried.size() - 1)).pixels.empty());
}

TEST(CardPictureTest, FrameKeepsTheSceneAndTheBulbsOnTheTree) {
  const assets::Rect area = assets::PhotoArea(Place::kFrame);
  EXPECT_EQ(area.width * 3, area.height * 4);
  const assets::IndexedPicture scene = assets::PaintSapinPicture();
  const Made made = MakeOrFail(Busy(), Place::kFrame, Snow::kNone);
  const int border = 8;  // more than the frame's own
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool framed = x >= area.x - border && x < area.x + area.width + border &&
                          y >= area.y - border && y < area.y + area.height + border;
      if (framed) {
        ASSERT_FALSE(InBulbSquare(x, y)) << x << "," << y;
        continue;
      }
      const std::uint8_t under = scene.pixels[static_cast<std::size_t>(y) * kW + x];
      if (under < 16)
        ASSERT_EQ(made.At(x, y), under) << x << "," << y;
      else
        ASSERT_GE(made.At(x, y), 16) << x << "," << y;
    }
  }
}

TEST(CardPictureTest, AlphaFlattensOntoTheNight) {
  const assets::Rgba8Image clear = Photo(640, 480, [](int, int) {
    return std::array<std::uint8_t, 4>{255, 255, 255, 0};
  });
  std::vector<std::uint8_t> rgb;
  std::string error;
  ASSERT_TRUE(assets::ScalePhoto(clear, {}, 64, 48, rgb, error)) << error;
  const auto night = assets::SapinPalette()[0];
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    ASSERT_NEAR(rgb[i], night[0], 1);
    ASSERT_NEAR(rgb[i + 1], night[1], 1);
    ASSERT_NEAR(rgb[i + 2], night[2], 1);
  }
}

// libimagequant's loops run on OpenMP: the picture must not depend on how many
// threads the process would give them.
TEST(CardPictureTest, SameBytesOnEveryRun) {
  const assets::Rgba8Image photo = Busy(1300, 900);
  for (const Place place : {Place::kFull, Place::kFrame}) {
#if defined(_OPENMP)
    omp_set_num_threads(1);
#endif
    const Made first = MakeOrFail(photo, place, Snow::kDark);
#if defined(_OPENMP)
    omp_set_num_threads(8);
#endif
    const Made second = MakeOrFail(photo, place, Snow::kDark);
    EXPECT_TRUE(first.bmp == second.bmp);
  }
}

TEST(CardPictureTest, RefusesAnEmptyPhotoAndACropOutsideIt) {
  std::vector<std::uint8_t> bmp;
  std::string error;
  EXPECT_FALSE(assets::MakeCardPicture({}, {}, bmp, error));
  EXPECT_EQ(error, "the photo has no pixels");
  EXPECT_FALSE(assets::MakeCardPicture(
      Busy(800, 600), {{Crop::Kind::kRect, 100, 0, 800}, Place::kFull, Snow::kDark}, bmp, error));
  EXPECT_NE(error.find("reaches outside the photo"), std::string::npos) << error;
  EXPECT_TRUE(bmp.empty());
}

}  // namespace
