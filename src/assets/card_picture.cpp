// The card maker's pixel work: crop, alpha flattening onto the night, Lanczos-3
// scaling, the dark-tone mapping, quantising with libimagequant into the
// entries the show leaves to the picture, the frame, and the BMP.
#include "assets/card_picture.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <numbers>

#include "assets/bmp_file.h"
#include "assets/picture_check.h"
#include "assets/sapin_painter.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace assets {
namespace {

constexpr int kWidth = kPictureWidth;
constexpr int kHeight = kPictureHeight;
// Entries 0-15 have roles in the show; the photo takes 16-255.
constexpr int kFirstFree = 16;
constexpr int kFreeCount = 256 - kFirstFree;

using Colour = std::array<std::uint8_t, 3>;

// The show's DAC keeps 6 bits a component: store what it will show.
std::uint8_t Dac(int c) {
  const int six = std::clamp(c, 0, 255) >> 2;
  return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

Colour DacColour(int red, int green, int blue) {
  return {Dac(red), Dac(green), Dac(blue)};
}

// The bulbs' corners on a full photo: a near-black, faintly cool grey that
// reads as each lamp's socket on any photo, light or dark.
constexpr Colour kCornerColour{20, 24, 28};

// The frame's opening on the painted scene: 4:3, left of the tree, below the
// moon (which ends at row 108) and above the cabin's chimney (row 297), clear
// of every bulb square (x 255 to 557).
constexpr Rect kFrameOpening{14, 114, 232, 174};
constexpr int kFrameBorder = 5;

// ---------------------------------------------------------------------------
// Scaling in linear light.

// The sRGB curve through tables of constants, not libm's pow, whose last bits
// differ between C libraries: the desktop maker and the page's make the same
// bytes. Each byte's linear value, as IEC 61966-2-1's curve gives it in float.
constexpr std::array<float, 256> kToLinear = {
    0x0p+0f,         0x1.3e4568p-12f, 0x1.3e4568p-11f, 0x1.dd681cp-11f, 0x1.3e4568p-10f,
    0x1.8dd6c2p-10f, 0x1.dd681cp-10f, 0x1.167cbap-9f,  0x1.3e4568p-9f,  0x1.660e16p-9f,
    0x1.8dd6c2p-9f,  0x1.b6a31ap-9f,  0x1.e1e31ap-9f,  0x1.07c38cp-8f,  0x1.1fcc2cp-8f,
    0x1.390ffap-8f,  0x1.53936ep-8f,  0x1.6f5adep-8f,  0x1.8c6a92p-8f,  0x1.aac6c2p-8f,
    0x1.ca7382p-8f,  0x1.eb74ep-8f,   0x1.06e76ap-7f,  0x1.18c2a4p-7f,  0x1.2b4e06p-7f,
    0x1.3e8b7cp-7f,  0x1.527cd6p-7f,  0x1.6723eep-7f,  0x1.7c8292p-7f,  0x1.929a86p-7f,
    0x1.a96d8ep-7f,  0x1.c0fd62p-7f,  0x1.d94bbep-7f,  0x1.f25a44p-7f,  0x1.06155p-6f,
    0x1.135f3ep-6f,  0x1.210bb6p-6f,  0x1.2f1b8ap-6f,  0x1.3d8f84p-6f,  0x1.4c6866p-6f,
    0x1.5ba6fap-6f,  0x1.6b4c02p-6f,  0x1.7b584p-6f,   0x1.8bcc72p-6f,  0x1.9ca956p-6f,
    0x1.adefaap-6f,  0x1.bfa02p-6f,   0x1.d1bb72p-6f,  0x1.e44258p-6f,  0x1.f73582p-6f,
    0x1.054ad2p-5f,  0x1.0f31b8p-5f,  0x1.194fccp-5f,  0x1.23a55ep-5f,  0x1.2e32c6p-5f,
    0x1.38f85cp-5f,  0x1.43f678p-5f,  0x1.4f2d64p-5f,  0x1.5a9d76p-5f,  0x1.6647p-5f,
    0x1.722a56p-5f,  0x1.7e47c6p-5f,  0x1.8a9fa2p-5f,  0x1.973238p-5f,  0x1.a3ffdep-5f,
    0x1.b108d4p-5f,  0x1.be4d6ep-5f,  0x1.cbcdfcp-5f,  0x1.d98ac8p-5f,  0x1.e7841ep-5f,
    0x1.f5ba52p-5f,  0x1.0216cep-4f,  0x1.096f2ap-4f,  0x1.10e66p-4f,   0x1.187c94p-4f,
    0x1.2031ecp-4f,  0x1.28068ap-4f,  0x1.2ffa94p-4f,  0x1.380e2cp-4f,  0x1.404176p-4f,
    0x1.489496p-4f,  0x1.5107aep-4f,  0x1.599aep-4f,   0x1.624e5p-4f,   0x1.6b2224p-4f,
    0x1.741676p-4f,  0x1.7d2b6ap-4f,  0x1.866124p-4f,  0x1.8fb7c4p-4f,  0x1.992f6cp-4f,
    0x1.a2c83ep-4f,  0x1.ac8258p-4f,  0x1.b65ddep-4f,  0x1.c05aeep-4f,  0x1.ca79aap-4f,
    0x1.d4ba32p-4f,  0x1.df1ca4p-4f,  0x1.e9a122p-4f,  0x1.f447dp-4f,   0x1.ff10c2p-4f,
    0x1.04fe0ep-3f,  0x1.0a85p-3f,    0x1.101d46p-3f,  0x1.15c6fp-3f,   0x1.1b820ap-3f,
    0x1.214ea8p-3f,  0x1.272cd6p-3f,  0x1.2d1ca4p-3f,  0x1.331e2p-3f,   0x1.39315ap-3f,
    0x1.3f566p-3f,   0x1.458d46p-3f,  0x1.4bd612p-3f,  0x1.5230d8p-3f,  0x1.589dap-3f,
    0x1.5f1c82p-3f,  0x1.65ad88p-3f,  0x1.6c50c2p-3f,  0x1.73063cp-3f,  0x1.79ce06p-3f,
    0x1.80a82cp-3f,  0x1.8794bep-3f,  0x1.8e93c8p-3f,  0x1.95a55cp-3f,  0x1.9cc984p-3f,
    0x1.a4004ep-3f,  0x1.ab49ccp-3f,  0x1.b2a606p-3f,  0x1.ba1516p-3f,  0x1.c196f8p-3f,
    0x1.c92bcp-3f,   0x1.d0d37ep-3f,  0x1.d88e4p-3f,   0x1.e05c18p-3f,  0x1.e83d08p-3f,
    0x1.f0312p-3f,   0x1.f8387p-3f,   0x1.002984p-2f,  0x1.044078p-2f,  0x1.08611ap-2f,
    0x1.0c8b74p-2f,  0x1.10bf8ap-2f,  0x1.14fd64p-2f,  0x1.194506p-2f,  0x1.1d967ap-2f,
    0x1.21f1c2p-2f,  0x1.2656e8p-2f,  0x1.2ac5fp-2f,   0x1.2f3ee2p-2f,  0x1.33c1c4p-2f,
    0x1.384e9cp-2f,  0x1.3ce56ep-2f,  0x1.418644p-2f,  0x1.463124p-2f,  0x1.4ae61p-2f,
    0x1.4fa512p-2f,  0x1.546e3p-2f,   0x1.59416ep-2f,  0x1.5e1ed2p-2f,  0x1.630666p-2f,
    0x1.67f83p-2f,   0x1.6cf43p-2f,   0x1.71fa6ep-2f,  0x1.770af2p-2f,  0x1.7c25c2p-2f,
    0x1.814ae2p-2f,  0x1.867a5ap-2f,  0x1.8bb42ep-2f,  0x1.90f866p-2f,  0x1.964706p-2f,
    0x1.9ba016p-2f,  0x1.a1039ap-2f,  0x1.a67198p-2f,  0x1.abea16p-2f,  0x1.b16d1ap-2f,
    0x1.b6faa8p-2f,  0x1.bc92cap-2f,  0x1.c23582p-2f,  0x1.c7e2d6p-2f,  0x1.cd9acep-2f,
    0x1.d35d6cp-2f,  0x1.d92abap-2f,  0x1.df02bap-2f,  0x1.e4e574p-2f,  0x1.ead2ecp-2f,
    0x1.f0cb28p-2f,  0x1.f6ce2ep-2f,  0x1.fcdc04p-2f,  0x1.017a5ap-1f,  0x1.048c1cp-1f,
    0x1.07a34ep-1f,  0x1.0abff2p-1f,  0x1.0de20cp-1f,  0x1.11099ep-1f,  0x1.1436acp-1f,
    0x1.176936p-1f,  0x1.1aa14p-1f,   0x1.1ddecep-1f,  0x1.2121e2p-1f,  0x1.246a7cp-1f,
    0x1.27b8a2p-1f,  0x1.2b0c56p-1f,  0x1.2e659ap-1f,  0x1.31c472p-1f,  0x1.3528dep-1f,
    0x1.3892e2p-1f,  0x1.3c0282p-1f,  0x1.3f77bep-1f,  0x1.42f29cp-1f,  0x1.46731cp-1f,
    0x1.49f94p-1f,   0x1.4d850cp-1f,  0x1.511682p-1f,  0x1.54ada6p-1f,  0x1.584a7ap-1f,
    0x1.5bedp-1f,    0x1.5f953cp-1f,  0x1.63432ep-1f,  0x1.66f6d8p-1f,  0x1.6ab04p-1f,
    0x1.6e6f66p-1f,  0x1.72344cp-1f,  0x1.75fef8p-1f,  0x1.79cf6ap-1f,  0x1.7da5a4p-1f,
    0x1.8181a8p-1f,  0x1.85637cp-1f,  0x1.894b2p-1f,   0x1.8d3896p-1f,  0x1.912be2p-1f,
    0x1.952504p-1f,  0x1.992402p-1f,  0x1.9d28dcp-1f,  0x1.a13396p-1f,  0x1.a5443p-1f,
    0x1.a95aaep-1f,  0x1.ad7714p-1f,  0x1.b1996p-1f,   0x1.b5c19ap-1f,  0x1.b9efcp-1f,
    0x1.be23d8p-1f,  0x1.c25ddcp-1f,  0x1.c69ddep-1f,  0x1.cae3d2p-1f,  0x1.cf2fc6p-1f,
    0x1.d381acp-1f,  0x1.d7d99ap-1f,  0x1.dc377ep-1f,  0x1.e09b7p-1f,   0x1.e5055ep-1f,
    0x1.e9755cp-1f,  0x1.edeb5cp-1f,  0x1.f26772p-1f,  0x1.f6e98cp-1f,  0x1.fb71cp-1f,
    0x1p+0f,
};

const std::array<float, 256>& ToLinear() {
  return kToLinear;
}

// Linear light in steps of 1/16384 back to sRGB bytes: byte b + 1 from step
// kByteSteps[b] on (the curve rounded to the nearest byte).
constexpr int kFromLinearSteps = 16384;
constexpr std::array<std::uint16_t, 255> kByteSteps = {
    3,     8,     13,    18,    23,    28,    33,    38,    43,    48,    53,    58,    64,
    69,    76,    82,    89,    96,    103,   111,   119,   128,   136,   145,   155,   165,
    175,   185,   196,   207,   219,   231,   243,   256,   269,   283,   297,   311,   325,
    340,   356,   372,   388,   405,   422,   439,   457,   475,   494,   513,   533,   553,
    573,   594,   616,   637,   660,   682,   705,   729,   753,   777,   802,   828,   853,
    880,   907,   934,   961,   990,   1018,  1047,  1077,  1107,  1138,  1169,  1200,  1233,
    1265,  1298,  1332,  1366,  1400,  1435,  1471,  1507,  1544,  1581,  1618,  1656,  1695,
    1734,  1774,  1814,  1855,  1896,  1938,  1980,  2023,  2067,  2110,  2155,  2200,  2246,
    2292,  2338,  2386,  2433,  2482,  2531,  2580,  2630,  2681,  2732,  2783,  2836,  2888,
    2942,  2996,  3050,  3105,  3161,  3217,  3274,  3332,  3390,  3448,  3507,  3567,  3627,
    3688,  3750,  3812,  3875,  3938,  4002,  4067,  4132,  4197,  4264,  4331,  4398,  4466,
    4535,  4605,  4675,  4745,  4817,  4888,  4961,  5034,  5108,  5182,  5257,  5333,  5409,
    5486,  5563,  5642,  5720,  5800,  5880,  5961,  6042,  6124,  6207,  6290,  6374,  6458,
    6544,  6630,  6716,  6803,  6891,  6980,  7069,  7159,  7249,  7340,  7432,  7525,  7618,
    7712,  7806,  7901,  7997,  8094,  8191,  8289,  8387,  8487,  8587,  8687,  8788,  8890,
    8993,  9096,  9200,  9305,  9411,  9517,  9624,  9731,  9839,  9948,  10058, 10168, 10279,
    10391, 10503, 10616, 10730, 10845, 10960, 11076, 11193, 11310, 11428, 11547, 11666, 11787,
    11908, 12029, 12152, 12275, 12399, 12523, 12649, 12775, 12901, 13029, 13157, 13286, 13416,
    13546, 13678, 13809, 13942, 14075, 14210, 14345, 14480, 14617, 14754, 14891, 15030, 15169,
    15310, 15450, 15592, 15734, 15878, 16021, 16166, 16312,
};

const std::array<std::uint8_t, kFromLinearSteps + 1>& FromLinear() {
  static const std::array<std::uint8_t, kFromLinearSteps + 1> table = [] {
    std::array<std::uint8_t, kFromLinearSteps + 1> t{};
    std::size_t byte = 0;
    for (int i = 0; i <= kFromLinearSteps; ++i) {
      while (byte < kByteSteps.size() && kByteSteps[byte] <= i) ++byte;
      t[i] = static_cast<std::uint8_t>(byte);
    }
    return t;
  }();
  return table;
}

std::uint8_t LinearToByte(float v) {
  const float clamped = std::clamp(v, 0.0f, 1.0f);
  return FromLinear()[static_cast<std::size_t>(std::lround(clamped * kFromLinearSteps))];
}

// sin for 0 <= x < 4 pi with +, * and / alone (libm's differ in their last bits):
// to r in [-pi/2, pi/2] by a two-part pi, then its Taylor series to x^23.
double Sine(double x) {
  constexpr double kPiHigh = 0x1.921fb4p+1;          // 24 bits: k * kPiHigh is exact
  constexpr double kPiLow = 1.5099579909783765e-07;  // pi - kPiHigh
  const int k = static_cast<int>(x / kPiHigh + 0.5);
  const double r = (x - k * kPiHigh) - k * kPiLow;
  const double r2 = r * r;
  double term = r, sum = r;
  for (int n = 1; n <= 11; ++n) {
    term *= -r2 / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return k % 2 == 0 ? sum : -sum;
}

double Lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  const double px = std::numbers::pi * x;
  return 3 * Sine(px) * Sine(px / 3) / (px * px);
}

// The taps of one axis: output i reads source samples first[i] .. first[i]+taps-1
// (clamped to the source) with weights[i * taps ...].
struct Axis {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;
  // The taps k of output i that fall inside the source: from[i] <= k < to[i].
  // (Those outside weigh 0 and are never read.)
  std::vector<int> from, to;
};

Axis MakeAxis(double start, double length, int source_size, int out_size) {
  const double scale = length / out_size;
  const double stretch = std::max(scale, 1.0);  // widen the kernel when shrinking
  const double support = 3 * stretch;
  Axis axis;
  axis.taps = static_cast<int>(std::ceil(support * 2)) + 1;
  axis.first.resize(out_size);
  axis.weights.assign(static_cast<std::size_t>(out_size) * axis.taps, 0.0f);
  for (int i = 0; i < out_size; ++i) {
    const double centre = start + (i + 0.5) * scale;
    const int first = static_cast<int>(std::floor(centre - support));
    axis.first[i] = first;
    double sum = 0;
    std::vector<double> w(axis.taps);
    for (int k = 0; k < axis.taps; ++k) {
      const int s = first + k;
      if (s < 0 || s >= source_size)
        continue;  // outside the photo: left out, the rest renormalised
      w[k] = Lanczos3((s + 0.5 - centre) / stretch);
      sum += w[k];
    }
    if (sum == 0) {
      // A kernel that reaches no sample (never for a sensible rectangle): the nearest one.
      const int nearest = std::clamp(static_cast<int>(centre), 0, source_size - 1);
      axis.first[i] = nearest;
      w.assign(axis.taps, 0.0);
      w[0] = 1;
      sum = 1;
    }
    for (int k = 0; k < axis.taps; ++k) {
      axis.weights[static_cast<std::size_t>(i) * axis.taps + k] = static_cast<float>(w[k] / sum);
    }
  }
  axis.from.resize(out_size);
  axis.to.resize(out_size);
  for (int i = 0; i < out_size; ++i) {
    axis.from[i] = std::clamp(-axis.first[i], 0, axis.taps);
    axis.to[i] = std::clamp(source_size - axis.first[i], axis.from[i], axis.taps);
  }
  return axis;
}

struct Linear {
  float red, green, blue;
};

Linear NightLinear() {
  const Colour night = SapinPalette()[0];
  const auto& lin = ToLinear();
  return {lin[night[0]], lin[night[1]], lin[night[2]]};
}

bool CheckImage(const Rgba8Image& photo, std::string& error) {
  if (photo.width <= 0 || photo.height <= 0 ||
      photo.rgba.size() != static_cast<std::size_t>(photo.width) * photo.height * 4) {
    error = "the photo has no pixels";
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

bool ParseCrop(std::string_view text, Crop& crop, std::string& error) {
  if (text == "center") return crop = {Crop::Kind::kCenter, 0, 0, 0}, true;
  if (text == "top") return crop = {Crop::Kind::kTop, 0, 0, 0}, true;
  if (text == "bottom") return crop = {Crop::Kind::kBottom, 0, 0, 0}, true;
  std::array<std::int64_t, 3> numbers{};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto [next, failure] = std::from_chars(at, end, numbers[i]);
    const bool last = i + 1 == numbers.size();
    if (failure != std::errc() || (last ? next != end : next == end || *next != ',')) {
      error = "--crop takes center, top, bottom or X,Y,W (whole numbers of pixels), not '" +
              std::string(text) + "'";
      return false;
    }
    at = next + (last ? 0 : 1);
  }
  if (numbers[2] < 4) {
    error = "the crop's width must be at least 4 pixels, not " + std::to_string(numbers[2]);
    return false;
  }
  crop = {Crop::Kind::kRect, numbers[0], numbers[1], numbers[2]};
  return true;
}

bool CropRectangle(int photo_width, int photo_height, const Crop& crop, Rect& rect,
                   std::string& error) {
  if (crop.kind == Crop::Kind::kRect) {
    // In 64 bits, without overflow for any width given: 3/4 of it, rounded down.
    const std::int64_t height = crop.width / 4 * 3 + crop.width % 4 * 3 / 4;
    const auto outside = [](std::int64_t at, std::int64_t size, int limit) {
      return at < 0 || size > limit || at > limit - size;
    };
    if (crop.width < 4 || outside(crop.x, crop.width, photo_width) ||
        outside(crop.y, height, photo_height)) {
      error = "the crop " + std::to_string(crop.x) + "," + std::to_string(crop.y) + "," +
              std::to_string(crop.width) + " (" + std::to_string(crop.width) + "×" +
              std::to_string(height) + " pixels at " + std::to_string(crop.x) + "," +
              std::to_string(crop.y) + ") reaches outside the photo, which is " +
              std::to_string(photo_width) + "×" + std::to_string(photo_height) + " pixels";
      return false;
    }
    rect = {static_cast<int>(crop.x), static_cast<int>(crop.y), static_cast<int>(crop.width),
            static_cast<int>(height)};
    return true;
  }
  // The largest 4:3 rectangle, at least a pixel each way.
  if (static_cast<std::int64_t>(photo_width) * 3 >= static_cast<std::int64_t>(photo_height) * 4) {
    rect.height = photo_height;
    rect.width =
        std::max<int>(1, static_cast<int>(static_cast<std::int64_t>(photo_height) * 4 / 3));
  } else {
    rect.width = photo_width;
    rect.height =
        std::max<int>(1, static_cast<int>(static_cast<std::int64_t>(photo_width) * 3 / 4));
  }
  rect.x = (photo_width - rect.width) / 2;
  switch (crop.kind) {
    case Crop::Kind::kTop:
      rect.y = 0;
      break;
    case Crop::Kind::kBottom:
      rect.y = photo_height - rect.height;
      break;
    default:
      rect.y = (photo_height - rect.height) / 2;
  }
  return true;
}

int ShrinkFor(const Rect& rect) {
  int shrink = 1;
  while (rect.width / (shrink * 2) >= kWidth && rect.height / (shrink * 2) >= kHeight) {
    shrink *= 2;
  }
  return shrink;
}

std::string DecodeRefusal(int photo_width, int photo_height, std::int64_t bytes) {
  if (bytes <= kDecodeLimitBytes) return {};
  const auto size = [](std::int64_t n) {
    char text[32];
    if (n >= (std::int64_t{1} << 30)) {
      std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(n) / (1 << 30));
    } else {
      std::snprintf(text, sizeof text, "%lld MiB", static_cast<long long>(n >> 20));
    }
    return std::string(text);
  };
  return "it is " + std::to_string(photo_width) + "×" + std::to_string(photo_height) +
         " pixels, which would take " + size(bytes) + " to decode, more than " +
         size(kDecodeLimitBytes);
}

Rect PhotoArea(Place place) {
  return place == Place::kFull ? Rect{0, 0, kWidth, kHeight} : kFrameOpening;
}

struct PhotoScaler::State {
  Axis across, down;
  Linear night{};
  int columns = 0, width = 0, height = 0;
  // The source rows the vertical taps reach, flattened onto the night in
  // linear light and scaled across.
  int row_from = 0, row_to = 0;
  std::vector<float> horizontal;
  // Three floats a pixel and one spare, so that a pixel's sums go together.
  std::vector<float> line;
};

PhotoScaler::PhotoScaler() = default;
PhotoScaler::~PhotoScaler() = default;

bool PhotoScaler::Start(int width, int height, int photo_width, int photo_height, const Crop& crop,
                        int out_width, int out_height, std::string& error) {
  Rect rect;
  if (!CropRectangle(photo_width, photo_height, crop, rect, error)) return false;
  state_ = std::make_unique<State>();
  State& s = *state_;
  // The rectangle in the pixels at hand, which may have been shrunk on load.
  const double sx = static_cast<double>(width) / photo_width;
  const double sy = static_cast<double>(height) / photo_height;
  s.across = MakeAxis(rect.x * sx, rect.width * sx, width, out_width);
  s.down = MakeAxis(rect.y * sy, rect.height * sy, height, out_height);
  s.night = NightLinear();
  s.columns = width;
  s.width = out_width;
  s.height = out_height;
  s.row_from = std::max(0, s.down.first.front());
  s.row_to = std::min(height, s.down.first.back() + s.down.taps);
  s.horizontal.assign(static_cast<std::size_t>(s.row_to - s.row_from) * out_width * 3, 0.0f);
  s.line.assign(static_cast<std::size_t>(width) * 4, 0.0f);
  return true;
}

// Each sum takes its taps in order, as the weights were made: the same bytes
// on every machine and in the page. A tap of weight 0 adds +0.
void PhotoScaler::AddRow(int y, const std::uint8_t* row, int bands) {
  State& s = *state_;
  if (y < s.row_from || y >= s.row_to) return;
  const auto& lin = ToLinear();
  const Linear& night = s.night;
  for (int x = 0; x < s.columns; ++x) {
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * bands;
    float* to = s.line.data() + x * 4;
    if (bands == 3 || p[3] == 255) {  // a * lin + (1 - a) * night with a = 1, exactly
      to[0] = lin[p[0]], to[1] = lin[p[1]], to[2] = lin[p[2]];
      continue;
    }
    const float a = p[3] / 255.0f;
    to[0] = a * lin[p[0]] + (1 - a) * night.red;
    to[1] = a * lin[p[1]] + (1 - a) * night.green;
    to[2] = a * lin[p[2]] + (1 - a) * night.blue;
  }
  const Axis& across = s.across;
  float* out = s.horizontal.data() + static_cast<std::size_t>(y - s.row_from) * s.width * 3;
  for (int i = 0; i < s.width; ++i) {
    const float* w = across.weights.data() + static_cast<std::size_t>(i) * across.taps;
    const float* px =
        s.line.data() + static_cast<std::size_t>(across.first[i] + across.from[i]) * 4;
    float r = 0, g = 0, b = 0;
    for (int k = across.from[i]; k < across.to[i]; ++k, px += 4) {
      r += w[k] * px[0];
      g += w[k] * px[1];
      b += w[k] * px[2];
    }
    out[i * 3 + 0] = r;
    out[i * 3 + 1] = g;
    out[i * 3 + 2] = b;
  }
}

void PhotoScaler::Finish(std::vector<std::uint8_t>& rgb) {
  const State& s = *state_;
  const Axis& down = s.down;
  rgb.assign(static_cast<std::size_t>(s.width) * s.height * 3, 0);
  const std::size_t stride = static_cast<std::size_t>(s.width) * 3;
  std::vector<float> sum(stride);
  for (int j = 0; j < s.height; ++j) {
    const float* w = down.weights.data() + static_cast<std::size_t>(j) * down.taps;
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int k = down.from[j]; k < down.to[j]; ++k) {
      const float* row =
          s.horizontal.data() + static_cast<std::size_t>(down.first[j] + k - s.row_from) * stride;
      for (std::size_t i = 0; i < stride; ++i) sum[i] += w[k] * row[i];
    }
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(j) * stride;
    for (std::size_t i = 0; i < stride; ++i) out[i] = LinearToByte(sum[i]);
  }
}

bool ScalePhoto(const Rgba8Image& photo, const Crop& crop, int width, int height,
                std::vector<std::uint8_t>& rgb, std::string& error) {
  if (!CheckImage(photo, error)) return false;
  PhotoScaler scaler;
  if (!scaler.Start(
          photo.width, photo.height, photo.photo_width > 0 ? photo.photo_width : photo.width,
          photo.photo_height > 0 ? photo.photo_height : photo.height, crop, width, height, error)) {
    return false;
  }
  for (int y = 0; y < photo.height; ++y) {
    scaler.AddRow(y, photo.rgba.data() + static_cast<std::size_t>(y) * photo.width * 4, 4);
  }
  scaler.Finish(rgb);
  return true;
}

namespace {

// The frame around the opening: a gilt moulding lit from the moon's side
// (upper left), with a dark line inside and out.
Colour FrameColour(int x, int y) {
  const Rect& o = kFrameOpening;
  const int left = o.x - x, right = x - (o.x + o.width - 1);
  const int top = o.y - y, bottom = y - (o.y + o.height - 1);
  const int depth = std::max({left, right, top, bottom});  // 1 .. kFrameBorder
  if (depth == 1 || depth == kFrameBorder) return DacColour(46, 30, 14);
  const bool lit = depth == top || depth == left;
  const double light = lit ? 1.0 : 0.62;
  const double bevel = depth == 3 ? 1.0 : 0.85;
  return DacColour(static_cast<int>(226 * light * bevel), static_cast<int>(172 * light * bevel),
                   static_cast<int>(72 * light * bevel));
}

bool InFrame(int x, int y) {
  const Rect& o = kFrameOpening;
  const bool outer = x >= o.x - kFrameBorder && x < o.x + o.width + kFrameBorder &&
                     y >= o.y - kFrameBorder && y < o.y + o.height + kFrameBorder;
  const bool opening = x >= o.x && x < o.x + o.width && y >= o.y && y < o.y + o.height;
  return outer && !opening;
}

// libimagequant's objects, freed on every way out.
struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
  void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};

// libimagequant runs OpenMP loops whose sums depend on how many threads share
// them: one thread while it works, so the palette is the same on any machine.
class OneThread {
 public:
  OneThread() {
#if defined(_OPENMP)
    previous_ = omp_get_max_threads();
    omp_set_num_threads(1);
#endif
  }
  ~OneThread() {
#if defined(_OPENMP)
    omp_set_num_threads(previous_);
#endif
  }
  OneThread(const OneThread&) = delete;
  OneThread& operator=(const OneThread&) = delete;

 private:
  [[maybe_unused]] int previous_ = 1;
};

// A quantiser's failure: out of memory is thrown, as a failed allocation of
// ours is; anything else is the sentence "the colours could not be ...".
bool Failed(liq_error failure, const char* what, std::string& error) {
  if (failure == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
  error = std::string("the colours could not be ") + what;
  return false;
}

// The DAC level nearest to an 8-bit component, as an 8-bit component.
std::uint8_t NearestDac(int c) {
  const int six = (std::clamp(c, 0, 255) * 63 + 127) / 255;
  return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

// Quantises the pixels whose alpha is 255 into at most 240 colours with
// dithering; writes their indices (16-255) and the colours into `picture`.
// The palette is found at 8 bits and each colour moved to the nearest one the
// 6-bit DAC shows; the dithering then works against those very colours, so
// the picture's means stay the photo's. (The quantiser's own posterisation
// truncates, and its dithering, working against the colours before the DAC,
// cannot make that loss good: a night sky came out visibly redder-poor.)
bool Quantise(const std::vector<std::uint8_t>& rgba, int speed, IndexedPicture& picture,
              std::string& error) {
  const OneThread one_thread;
  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  std::unique_ptr<liq_image, LiqFree> image;
  std::unique_ptr<liq_result, LiqFree> found;
  liq_result* raw_result = nullptr;
  if (attr) {
    liq_set_max_colors(attr.get(), kFreeCount);
    liq_set_speed(attr.get(), speed);
    image.reset(liq_image_create_rgba(attr.get(), rgba.data(), kWidth, kHeight, 0));
  }
  const liq_error found_error =
      image ? liq_image_quantize(image.get(), attr.get(), &raw_result) : LIQ_OUT_OF_MEMORY;
  if (found_error != LIQ_OK) return Failed(found_error, "reduced to a palette", error);
  found.reset(raw_result);
  const liq_palette* eight_bit = liq_get_palette(found.get());

  // The same pixels mapped onto exactly the colours the DAC will show.
  std::unique_ptr<liq_attr, LiqFree> shown_attr(liq_attr_create());
  if (!shown_attr) return Failed(LIQ_OUT_OF_MEMORY, "reduced to a palette", error);
  liq_set_max_colors(shown_attr.get(), static_cast<int>(std::max(2u, eight_bit->count)));
  // Every colour is given: the fastest speed that still dithers by a map of the edges.
  liq_set_speed(shown_attr.get(), 5);
  std::vector<liq_histogram_entry> shown(eight_bit->count);
  for (unsigned i = 0; i < eight_bit->count; ++i) {
    liq_color c = eight_bit->entries[i];
    c.r = NearestDac(c.r), c.g = NearestDac(c.g), c.b = NearestDac(c.b);
    shown[i] = {c, 1};
  }
  std::unique_ptr<liq_result, LiqFree> result;
  raw_result = nullptr;
  // The picture mapped is the first pass's: the same pixels, whose map of the
  // edges that pass already made.
  liq_image* mapped_image = image.get();
  std::unique_ptr<liq_image, LiqFree> own_image;
  liq_error shown_error = LIQ_OUT_OF_MEMORY;
  if (shown.size() >= 2) {
    // With every colour fixed the quantiser keeps them, in their order, whatever
    // the photo's histogram holds: a histogram of those colours alone gives the
    // very palette without going over the photo again.
    std::unique_ptr<liq_histogram, LiqFree> histogram(liq_histogram_create(shown_attr.get()));
    if (histogram) {
      shown_error = liq_histogram_add_colors(histogram.get(), shown_attr.get(), shown.data(),
                                             static_cast<int>(shown.size()), 0);
    }
    for (std::size_t i = 0; shown_error == LIQ_OK && i < shown.size(); ++i) {
      shown_error = liq_histogram_add_fixed_color(histogram.get(), shown[i].color, 0);
    }
    if (shown_error == LIQ_OK) {
      shown_error = liq_histogram_quantize(histogram.get(), shown_attr.get(), &raw_result);
    }
  } else {
    // One colour given and two allowed: the quantiser finds the other in the photo.
    own_image.reset(liq_image_create_rgba(shown_attr.get(), rgba.data(), kWidth, kHeight, 0));
    for (std::size_t i = 0; own_image && i < shown.size(); ++i) {
      liq_image_add_fixed_color(own_image.get(), shown[i].color);
    }
    if (own_image) {
      shown_error = liq_image_quantize(own_image.get(), shown_attr.get(), &raw_result);
      mapped_image = own_image.get();
    }
  }
  if (shown_error != LIQ_OK) return Failed(shown_error, "reduced to a palette", error);
  result.reset(raw_result);
  liq_set_dithering_level(result.get(), 1.0f);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(kWidth) * kHeight);
  if (const liq_error mapped =
          liq_write_remapped_image(result.get(), mapped_image, indices.data(), indices.size());
      mapped != LIQ_OK) {
    return Failed(mapped, "mapped to the palette", error);
  }
  const liq_palette* palette = liq_get_palette(result.get());
  for (unsigned i = 0; i < palette->count && i < static_cast<unsigned>(kFreeCount); ++i) {
    const liq_color& c = palette->entries[i];
    picture.palette[kFirstFree + i] = DacColour(c.r, c.g, c.b);
  }
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (rgba[i * 4 + 3] == 255)
      picture.pixels[i] = static_cast<std::uint8_t>(kFirstFree + indices[i]);
  }
  return true;
}

}  // namespace

#ifdef YULE_BUILT_SAPIN_BMP
extern const unsigned char kBuiltSapinBmp[];
extern const std::size_t kBuiltSapinBmp_size;

std::span<const std::uint8_t> BuiltSapinBmp() {
  return {kBuiltSapinBmp, kBuiltSapinBmp_size};
}
#else
std::span<const std::uint8_t> BuiltSapinBmp() {
  static const std::vector<std::uint8_t> bmp = PaintSapinBmp();
  return bmp;
}
#endif

std::vector<std::uint8_t> ShownArea(std::span<const std::uint8_t> bmp, const Rect& area) {
  const IndexedPicture picture = DecodeBmp(bmp);
  std::vector<std::uint8_t> rgb;
  if (picture.pixels.empty()) return rgb;
  rgb.reserve(static_cast<std::size_t>(area.width) * area.height * 3);
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      for (const std::uint8_t c :
           picture.palette[picture.pixels[static_cast<std::size_t>(y) * kWidth + x]])
        rgb.push_back(Dac(c));
    }
  }
  return rgb;
}

double Psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = a.empty() ? 0 : sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool MakeCardPicture(const Rgba8Image& photo, const PictureOptions& options,
                     std::vector<std::uint8_t>& bmp, std::string& error) {
  const Rect area = PhotoArea(options.place);
  std::vector<std::uint8_t> scaled;
  if (!ScalePhoto(photo, options.crop, area.width, area.height, scaled, error)) return false;
  return CardPictureOfArea(scaled, options, bmp, error);
}

bool CardPictureOfArea(const std::vector<std::uint8_t>& scaled, const PictureOptions& options,
                       std::vector<std::uint8_t>& bmp, std::string& error) {
  const Rect area = PhotoArea(options.place);
  if (scaled.size() != static_cast<std::size_t>(area.width) * area.height * 3) {
    error = "the photo is not the size of the card's photo area";
    return false;
  }

  IndexedPicture picture;
  // What goes to the quantiser: alpha 255 where the pixel is the quantiser's, 0
  // where it keeps an entry of its own (0-15).
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
  if (options.place == Place::kFull) {
    picture.palette = SapinPalette();
    picture.palette[2] = kCornerColour;
    picture.pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
  } else {
    picture = DecodeBmp(BuiltSapinBmp());
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      const Colour& c = picture.palette[picture.pixels[i]];
      if (picture.pixels[i] >= kFirstFree) {
        rgba[i * 4 + 0] = c[0];
        rgba[i * 4 + 1] = c[1];
        rgba[i * 4 + 2] = c[2];
        rgba[i * 4 + 3] = 255;
      }
    }
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!InFrame(x, y)) continue;
        const Colour c = FrameColour(x, y);
        std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
      }
    }
  }
  std::fill(picture.palette.begin() + kFirstFree, picture.palette.end(), Colour{0, 0, 0});

  // The photo: its dark tones (under Snow::kDark) take entry 0, the rest is quantised.
  std::int64_t dark_count = 0;
  std::array<std::int64_t, 3> dark_sum{};
  for (int j = 0; j < area.height; ++j) {
    for (int i = 0; i < area.width; ++i) {
      const std::uint8_t* s = scaled.data() + (static_cast<std::size_t>(j) * area.width + i) * 3;
      const std::size_t at = static_cast<std::size_t>(area.y + j) * kWidth + area.x + i;
      if (options.snow == Snow::kDark && Luma(s[0], s[1], s[2]) < kDarkLuma) {
        picture.pixels[at] = 0;
        rgba[at * 4 + 3] = 0;
        ++dark_count;
        for (int c = 0; c < 3; ++c) dark_sum[c] += s[c];
        continue;
      }
      rgba[at * 4 + 0] = s[0], rgba[at * 4 + 1] = s[1], rgba[at * 4 + 2] = s[2];
      rgba[at * 4 + 3] = 255;
    }
  }
  // On a full photo the night is the mean of the tones it took, so the dark
  // parts keep their own hue; on the painted scene it stays the painted sky.
  if (options.place == Place::kFull && dark_count > 0) {
    for (int c = 0; c < 3; ++c) {
      picture.palette[0][c] =
          NearestDac(static_cast<int>((dark_sum[c] + dark_count / 2) / dark_count));
    }
  }
  // The quick search of a framed photo is libimagequant's speed 7 rather than
  // its default 4: fewer rounds of the search, about a sixth of a framed
  // card's time, for PSNRs at most 0.11 dB lower over the photo's area
  // against a full-size reference, and the scene at 50.8 dB or more against
  // the painted one. On a full photo speed 6 cost up to 0.13 dB on the card
  // bench and 7 up to 0.64, for time that card has plenty of.
  const bool quick = options.search == Search::kQuick && options.place == Place::kFrame;
  if (!Quantise(rgba, quick ? 7 : 4, picture, error)) return false;

  bmp = EncodeBmp(picture);
  const PictureCheck check = CheckPicture(bmp);
  if (check.verdict != PictureVerdict::kGood) {
    error = "the picture made is not one the show draws as meant: " + check.reason;
    return false;
  }
  return true;
}

}  // namespace assets
