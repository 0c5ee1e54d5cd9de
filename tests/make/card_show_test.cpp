// A card made from a photo, played through the whole show on the virtual
// clock: the snow and the bulbs keep to the colour roles on it as on the fir
// tree. Snow shows and clears only where the picture has the night, and the
// bulbs change nothing but their squares, in either place of the photo.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/card_picture.h"
#include "platform/video_adapter.h"
#include "show/show_sequence.h"
#include "support/rig.h"
#include "winter/light_data.h"

namespace {

constexpr int kW = 640, kH = 480;

bool InBulbSquare(int x, int y) {
  for (const winter::LightPosition& bulb : winter::LightPositions) {
    if (x >= bulb.x && x < bulb.x + winter::kLightSize && y >= bulb.y &&
        y < bulb.y + winter::kLightSize) {
      return true;
    }
  }
  return false;
}

// A photo with a dark left quarter, where the snow will fall, and ramps elsewhere.
assets::Rgba8Image Photo() {
  assets::Rgba8Image photo{1024, 768, std::vector<std::uint8_t>(1024 * 768 * 4)};
  for (int y = 0; y < 768; ++y) {
    for (int x = 0; x < 1024; ++x) {
      std::uint8_t* p = &photo.rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4];
      const bool dark = x < 256;
      p[0] = dark ? static_cast<std::uint8_t>(y % 10) : static_cast<std::uint8_t>(x / 4);
      p[1] = dark ? 3 : static_cast<std::uint8_t>(y / 3);
      p[2] = dark ? 6 : static_cast<std::uint8_t>((x + y) % 256);
      p[3] = 255;
    }
  }
  return photo;
}

struct Seen {
  int frames = 0;
  int snow_pixels = 0;      // flakes seen over the night
  int lit_bulb_pixels = 0;  // bulb pixels seen unlike the picture
  int broken = 0;           // pixels changed against the colour roles
  std::string first_broken;
};

TEST(MadeCardShow, SnowAndBulbsKeepToTheColourRoles) {
  for (const assets::Place place : {assets::Place::kFull, assets::Place::kFrame}) {
    SCOPED_TRACE(place == assets::Place::kFull ? "full" : "frame");
    std::vector<std::uint8_t> bmp;
    std::string error;
    ASSERT_TRUE(assets::MakeCardPicture(Photo(), {{}, place, assets::Snow::kDark}, bmp, error))
        << error;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        picture[static_cast<std::size_t>(y) * kW + x] =
            bmp[1078 + static_cast<std::size_t>(kH - 1 - y) * kW + x];
      }
    }

    testing_rig::Rig rig;
    rig.StageDriver();
    rig.WriteFile("CARDS/SAPIN640.BMP", bmp);
    Seen seen;
    int advances = 0;
    platform::IndexedFrame frame;
    rig.host.on_advance = [&](std::uint64_t, std::uint64_t) {
      // The picture is drawn without a wait, so every span in its mode comes after it.
      if (rig.machine->video.mode().number != 0x101 || ++advances % 7 != 0) return;
      rig.machine->video.ScanOut(frame);
      ++seen.frames;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * kW + x;
          const std::uint8_t now = frame.pixels[i], was = picture[i];
          if (now == was) continue;
          if (InBulbSquare(x, y)) {
            ++seen.lit_bulb_pixels;
          } else if (was == 0 && now == 15) {
            ++seen.snow_pixels;
          } else if (seen.broken++ == 0) {
            seen.first_broken = std::to_string(x) + "," + std::to_string(y) + ": " +
                                std::to_string(was) + " became " + std::to_string(now);
          }
        }
      }
    };
    EXPECT_EQ(rig.Run(show::ShowSequence), 0);
    EXPECT_GT(seen.frames, 100);
    EXPECT_EQ(seen.broken, 0) << seen.first_broken;
    EXPECT_GT(seen.snow_pixels, 0) << "no snow showed over the photo's night";
    EXPECT_GT(seen.lit_bulb_pixels, 0) << "no bulb lit";
  }
}

}  // namespace
