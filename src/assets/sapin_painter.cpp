// The fir-tree painter: a snowy fir on a moonlit night, painted around the
// show's bulb places and encoded as a 640x480 BMP with a 256-colour table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "assets/sapin_painter.h"
#include "winter/light_data.h"

namespace assets {
namespace {

constexpr int kWidth = kPictureWidth;
constexpr int kHeight = kPictureHeight;

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// The picture as the painter leaves it: colour indices, top row first.
struct Picture {
  std::array<Rgb, 256> palette{};
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight, 0);

  std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * kWidth + x]; }
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * kWidth + x]; }
};

// The show hangs its bulbs at winter::LightPositions (upper-left corners of
// winter::kLightSize squares); the tree is shaped around them.

// Palette layout. The show draws snow in 15 and clears it to 0, and only over
// 0, 8 and 15; bulbs fill with 1, 3, 4, 5, 8..13 and 15 and have corners in 2.
namespace ink {
constexpr int kSky = 0;
constexpr int kTreeGreen = 2;
constexpr int kGreenDark = 16;  // 16 shades from deep shadow up to just below 2
constexpr int kGreenDarkCount = 16;
constexpr int kGreenLight = 32;  // 12 shades from just above 2 up to moonlit tips
constexpr int kGreenLightCount = 12;
constexpr int kBranchSnow = 44;  // 12 shades of snow lying on the branches
constexpr int kBranchSnowCount = 12;
constexpr int kGround = 56;  // 40 shades of moonlit ground snow
constexpr int kGroundCount = 40;
constexpr int kWarmSnow = 96;  // snow under the cabin window's light
constexpr int kWarmSnowCount = 8;
constexpr int kMountain = 104;
constexpr int kMountainCount = 16;
constexpr int kHill = 120;
constexpr int kHillCount = 16;
constexpr int kFarFir = 136;
constexpr int kFarFirCount = 8;
constexpr int kBark = 144;
constexpr int kBarkCount = 12;
constexpr int kLog = 156;
constexpr int kLogCount = 16;
constexpr int kWindow = 172;
constexpr int kWindowCount = 8;
constexpr int kStone = 180;
constexpr int kStoneCount = 6;
constexpr int kSmoke = 186;
constexpr int kSmokeCount = 6;
constexpr int kMoon = 192;  // from the sky's own blue up to the moon's brightest
constexpr int kMoonCount = 24;
constexpr int kStarlight = 216;
constexpr int kStarlightCount = 8;
constexpr int kGold = 224;
constexpr int kGoldCount = 16;
}  // namespace ink

// ---------------------------------------------------------------------------
// Small deterministic helpers.

std::uint32_t Hash(int x, int y, std::uint32_t seed) {
  std::uint32_t h = seed * 0x9E3779B1u;
  h ^= static_cast<std::uint32_t>(x) * 0x85EBCA77u;
  h = (h << 13) | (h >> 19);
  h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

double Lattice(int x, int y, std::uint32_t seed) {
  return Hash(x, y, seed) / 4294967296.0;
}

double Smooth(double t) {
  return t * t * (3.0 - 2.0 * t);
}

double Clamp01(double t) {
  return std::clamp(t, 0.0, 1.0);
}

// Value noise in [0, 1) with smooth steps between lattice points.
double Noise(double x, double y, std::uint32_t seed) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const int ix = static_cast<int>(fx);
  const int iy = static_cast<int>(fy);
  const double tx = Smooth(x - fx);
  const double ty = Smooth(y - fy);
  const double top = Lattice(ix, iy, seed) * (1 - tx) + Lattice(ix + 1, iy, seed) * tx;
  const double bottom = Lattice(ix, iy + 1, seed) * (1 - tx) + Lattice(ix + 1, iy + 1, seed) * tx;
  return top * (1 - ty) + bottom * ty;
}

double Fbm(double x, double y, std::uint32_t seed, int octaves) {
  double sum = 0;
  double weight = 0.5;
  double total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += weight * Noise(x, y, seed + static_cast<std::uint32_t>(i) * 7919u);
    total += weight;
    x *= 2.03;
    y *= 2.03;
    weight *= 0.5;
  }
  return sum / total;
}

// A fixed-seed generator for the scattered details (stars, small firs).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  int Below(int n) { return static_cast<int>((static_cast<std::uint64_t>(Next()) * n) >> 32); }
  double Unit() { return Next() / 4294967296.0; }

 private:
  std::uint64_t state_ = 0;
};

// Ordered dithering hides the steps between neighbouring shades.
double Bayer(int x, int y) {
  static constexpr std::array<int, 16> kMatrix{0, 8,  2, 10, 12, 4, 14, 6,
                                               3, 11, 1, 9,  15, 7, 13, 5};
  return (kMatrix[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0;
}

// Picks a shade of the ramp [first, first+count) for t in [0, 1].
int Shade(int first, int count, double t, int x, int y) {
  const double position = Clamp01(t) * (count - 1) + Bayer(x, y) - 0.5;
  return first + std::clamp(static_cast<int>(std::lround(position)), 0, count - 1);
}

bool OnScreen(int x, int y) {
  return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
}

// ---------------------------------------------------------------------------
// Palette.

// The show's DAC keeps 6 bits a component: store what it will show.
Rgb Dac(double red, double green, double blue) {
  auto level = [](double c) {
    const int six = std::clamp(static_cast<int>(std::lround(c)), 0, 255) >> 2;
    return (six << 2) | (six >> 4);
  };
  return {level(red), level(green), level(blue)};
}

struct Stop {
  double t;
  double red, green, blue;
};

void SetRamp(Picture& picture, int first, int count, std::initializer_list<Stop> stops) {
  std::vector<Stop> list(stops);
  for (int i = 0; i < count; ++i) {
    const double t = count == 1 ? 0.0 : static_cast<double>(i) / (count - 1);
    std::size_t k = 0;
    while (k + 2 < list.size() && t > list[k + 1].t) ++k;
    const Stop& a = list[k];
    const Stop& b = list[k + 1];
    const double f = Clamp01((t - a.t) / (b.t - a.t));
    picture.palette[first + i] = Dac(a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
                                     a.blue + (b.blue - a.blue) * f);
  }
}

constexpr Stop kSkyStop{0, 10, 18, 52};
constexpr Rgb kMainGreen{30, 94, 58};

void SetPalette(Picture& picture) {
  auto& p = picture.palette;
  p[ink::kSky] = Dac(kSkyStop.red, kSkyStop.green, kSkyStop.blue);
  // Bulb colours: bright lamps that read on the dark green.
  p[1] = Dac(255, 44, 44);  // red
  p[ink::kTreeGreen] = Dac(kMainGreen.red, kMainGreen.green, kMainGreen.blue);
  p[3] = Dac(255, 146, 16);    // orange
  p[4] = Dac(255, 84, 168);    // pink
  p[5] = Dac(255, 220, 48);    // gold
  p[6] = Dac(120, 72, 24);     // unused by the show or the scene
  p[7] = Dac(168, 168, 168);   // unused by the show or the scene
  p[8] = Dac(176, 208, 255);   // ice blue: never painted, only a bulb colour
  p[9] = Dac(52, 140, 255);    // azure
  p[10] = Dac(164, 96, 255);   // violet
  p[11] = Dac(40, 236, 236);   // cyan
  p[12] = Dac(156, 255, 60);   // lime
  p[13] = Dac(244, 72, 244);   // magenta
  p[14] = Dac(255, 255, 96);   // unused by the show or the scene
  p[15] = Dac(255, 255, 255);  // falling snow
  SetRamp(picture, ink::kGreenDark, ink::kGreenDarkCount,
          {{0, 4, 22, 16}, {0.6, 14, 56, 38}, {1, 27, 86, 54}});
  SetRamp(picture, ink::kGreenLight, ink::kGreenLightCount,
          {{0, 36, 104, 64}, {0.6, 62, 136, 86}, {1, 104, 170, 124}});
  SetRamp(picture, ink::kBranchSnow, ink::kBranchSnowCount,
          {{0, 96, 116, 168}, {0.5, 168, 186, 226}, {1, 236, 242, 255}});
  SetRamp(picture, ink::kGround, ink::kGroundCount,
          {{0, 40, 54, 104}, {0.45, 110, 128, 182}, {0.8, 180, 194, 232}, {1, 226, 232, 250}});
  SetRamp(picture, ink::kWarmSnow, ink::kWarmSnowCount,
          {{0, 150, 160, 204}, {0.6, 214, 186, 160}, {1, 250, 212, 150}});
  SetRamp(picture, ink::kMountain, ink::kMountainCount,
          {{0, 16, 26, 62}, {0.5, 40, 54, 100}, {1, 98, 116, 168}});
  SetRamp(picture, ink::kHill, ink::kHillCount,
          {{0, 30, 42, 86}, {0.5, 70, 86, 140}, {1, 140, 156, 204}});
  SetRamp(picture, ink::kFarFir, ink::kFarFirCount, {{0, 6, 20, 34}, {1, 36, 66, 84}});
  SetRamp(picture, ink::kBark, ink::kBarkCount,
          {{0, 22, 12, 10}, {0.6, 76, 46, 30}, {1, 124, 84, 56}});
  SetRamp(picture, ink::kLog, ink::kLogCount,
          {{0, 24, 14, 12}, {0.5, 84, 50, 32}, {1, 158, 108, 68}});
  SetRamp(picture, ink::kWindow, ink::kWindowCount,
          {{0, 140, 64, 12}, {0.5, 240, 160, 48}, {1, 255, 238, 160}});
  SetRamp(picture, ink::kStone, ink::kStoneCount, {{0, 34, 34, 46}, {1, 118, 118, 132}});
  SetRamp(picture, ink::kSmoke, ink::kSmokeCount, {kSkyStop, {1, 130, 134, 160}});
  SetRamp(picture, ink::kMoon, ink::kMoonCount,
          {kSkyStop, {0.7, 200, 200, 196}, {1, 252, 248, 228}});
  SetRamp(picture, ink::kStarlight, ink::kStarlightCount, {{0, 60, 70, 112}, {1, 255, 252, 236}});
  SetRamp(picture, ink::kGold, ink::kGoldCount,
          {{0, 120, 62, 8}, {0.45, 232, 168, 32}, {0.8, 255, 226, 100}, {1, 255, 250, 214}});
}

// ---------------------------------------------------------------------------
// The fir: tiers of drooping branches, the upper tiers hanging over the lower.

struct Tier {
  double apex_x, apex_y;    // where the sides start, hidden under the tier above
  double left_x, left_y;    // outer end of the left branches
  double right_x, right_y;  // outer end of the right branches
  double bottom_y;          // lower edge straight below the apex
};

constexpr std::array<Tier, 6> kTiers{{
    {395, 56, 348, 142, 446, 145, 131},
    {396, 121, 316, 204, 478, 206, 192},
    {398, 170, 282, 270, 526, 272, 262},
    {400, 232, 262, 308, 540, 312, 298},
    {402, 261, 240, 350, 562, 352, 338},
    {404, 283, 222, 396, 584, 392, 388},
}};

// Sides are fairly straight and bend down near the branch ends.
double SideShape(double u) {
  return 0.55 * u + 0.45 * std::pow(u, 6.0);
}

// How far out a column lies: 0 under the apex, 1 at the branch ends; left negative.
double Reach(const Tier& tier, double x) {
  return x < tier.apex_x ? -(tier.apex_x - x) / (tier.apex_x - tier.left_x)
                         : (x - tier.apex_x) / (tier.right_x - tier.apex_x);
}

double TipY(const Tier& tier, double reach) {
  return reach < 0 ? tier.left_y : tier.right_y;
}

double SideY(const Tier& tier, double reach) {
  return tier.apex_y +
         (TipY(tier, reach) - tier.apex_y) * SideShape(std::min(std::abs(reach), 1.0));
}

// The lower edge sags towards the branch ends.
double EdgeY(const Tier& tier, double reach) {
  return tier.bottom_y + (TipY(tier, reach) - tier.bottom_y) * reach * reach;
}

// The solid body of a tier, which the branch clusters cover and fringe.
bool InTierBody(const Tier& tier, double x, double y) {
  const double reach = Reach(tier, x);
  return std::abs(reach) <= 1 && y >= SideY(tier, reach) && y <= EdgeY(tier, reach);
}

struct Point {
  double x, y;
};

// One drooping frond of needles: a curved twig with needles fanning towards its tip.
struct Frond {
  double base_x, base_y;
  double dir_x, dir_y;  // unit direction at the base
  double length, width;
  double sag;    // how far the tip hangs below the straight line
  double reach;  // across the whole tree: -1 left .. 1 right
  double depth;  // 0 near the trunk, 1 at the tier's lower edge
  double tone;   // small variation between fronds
  bool snowy;
  std::uint32_t seed;
};

std::vector<Frond> MakeFronds(int tier_index) {
  const Tier& tier = kTiers[tier_index];
  Rng rng(4000 + tier_index);
  const double height = tier.bottom_y - tier.apex_y;
  const double size = 0.7 + 0.4 * std::min(1.0, height / 100.0);
  std::vector<Frond> fronds;
  auto add = [&](double x, double y, double reach, double depth, double length,
                 std::uint32_t seed) {
    const double jitter =
        Lattice(static_cast<int>(seed & 0xFFFF), static_cast<int>(seed >> 16), 4300);
    Frond f{};
    const double angle = reach * 1.3 + (jitter - 0.5) * 0.3;
    f.dir_x = std::sin(angle);
    f.dir_y = std::cos(angle);
    f.length = length * (0.85 + 0.3 * jitter);
    f.width = (3.4 + 1.2 * jitter) * size;
    f.sag = f.length * 0.22 * std::abs(reach);
    f.base_x = x - f.dir_x * f.length;
    f.base_y = y - f.dir_y * f.length - f.sag;
    f.reach = (x - 400) / 170.0;
    f.depth = depth;
    f.tone = (Lattice(static_cast<int>(x), static_cast<int>(y), 4100) - 0.5) * 0.1;
    const double snow_chance = std::abs(reach) > 1.0   ? 1.0
                               : std::abs(reach) > 0.3 ? 0.05 + 0.6 * depth * depth
                                                       : 0.0;
    f.snowy = Lattice(static_cast<int>(x), static_cast<int>(y), 4200) < snow_chance;
    f.seed = seed;
    fronds.push_back(f);
  };
  // Frond tips on a jittered grid over the tier, pushed a little past its outline
  // so that the outline itself is made of needle tips.
  for (double gy = tier.apex_y + 4; gy < std::max(tier.left_y, tier.right_y) + 4; gy += 7) {
    for (double gx = tier.left_x - 4; gx < tier.right_x + 4; gx += 9) {
      const double x = gx + (rng.Unit() - 0.5) * 7;
      const double y = gy + (rng.Unit() - 0.5) * 5;
      const std::uint32_t seed = rng.Next();
      const double reach = std::clamp(Reach(tier, x), -1.0, 1.0);
      const double top = SideY(tier, reach), bottom = EdgeY(tier, reach);
      if (std::abs(Reach(tier, x)) > 1.04 || y < top - 2 || y > bottom + 4) continue;
      add(x, y, reach, Clamp01((y - top) / std::max(1.0, bottom - top)),
          (9 + 20 * std::abs(reach)) * size, seed);
    }
  }
  // Long branch ends droop out at the tier's two tips.
  for (const double sign : {-1.0, 1.0}) {
    const double tip_x = sign < 0 ? tier.left_x : tier.right_x;
    const double tip_y = sign < 0 ? tier.left_y : tier.right_y;
    for (int k = 0; k < 3; ++k) {
      add(tip_x + sign * (7 - 4 * k), tip_y + 2 - 5 * k, sign * (1.05 - 0.08 * k), 1.0,
          (30 - 4 * k) * size, rng.Next());
    }
  }
  // The lowest fronds go first, so that each hangs over the ones below it; at about
  // the same height the fronds reaching sideways go last, keeping the outline whole.
  std::stable_sort(fronds.begin(), fronds.end(), [](const Frond& a, const Frond& b) {
    const double ka = a.base_y + a.dir_y * a.length - 3 * std::abs(a.dir_x);
    const double kb = b.base_y + b.dir_y * b.length - 3 * std::abs(b.dir_x);
    return ka > kb;
  });
  return fronds;
}

// The painted tree before it is put into the picture: a shade per pixel and what it is.
struct TreeLayer {
  enum Kind : std::uint8_t { kNone, kNeedles, kSnow, kTrunk };
  std::vector<double> shade = std::vector<double>(kWidth * kHeight, 0.0);
  std::vector<double> shadow = std::vector<double>(kWidth * kHeight, 0.0);
  std::vector<std::uint8_t> kind = std::vector<std::uint8_t>(kWidth * kHeight, kNone);
  std::vector<int> owner = std::vector<int>(kWidth * kHeight, -1);
  std::vector<int> tier = std::vector<int>(kWidth * kHeight, 99);

  static std::size_t Index(int x, int y) { return static_cast<std::size_t>(y) * kWidth + x; }
  bool Has(int x, int y) const { return OnScreen(x, y) && kind[Index(x, y)] != kNone; }
};

bool NearBulb(int x, int y, int margin) {
  for (const winter::LightPosition& bulb : winter::LightPositions) {
    if (x >= bulb.x - margin && x < bulb.x + winter::kLightSize + margin && y >= bulb.y - margin &&
        y < bulb.y + winter::kLightSize + margin) {
      return true;
    }
  }
  return false;
}

void PaintFrond(TreeLayer& tree, const Frond& f, int id, int tier) {
  // The twig as a polyline: straight out, bending down under its own weight.
  constexpr int kSteps = 12;
  std::array<Point, kSteps + 1> axis{};
  for (int k = 0; k <= kSteps; ++k) {
    const double s = static_cast<double>(k) / kSteps;
    axis[k] = {f.base_x + f.dir_x * f.length * s,
               f.base_y + f.dir_y * f.length * s + f.sag * s * s};
  }
  double x_min = 1e9, x_max = -1e9, y_min = 1e9, y_max = -1e9;
  for (const Point& p : axis) {
    x_min = std::min(x_min, p.x), x_max = std::max(x_max, p.x);
    y_min = std::min(y_min, p.y), y_max = std::max(y_max, p.y);
  }
  const double pad = f.width + 2;
  for (int y = static_cast<int>(y_min - pad); y <= static_cast<int>(y_max + pad); ++y) {
    for (int x = static_cast<int>(x_min - pad); x <= static_cast<int>(x_max + pad); ++x) {
      if (!OnScreen(x, y)) continue;
      // Nearest point of the twig: s along it, c across (positive on the upper side).
      double best = 1e18, s = 0, c = 0;
      for (int k = 0; k < kSteps; ++k) {
        const Point a = axis[k], b = axis[k + 1];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double len2 = ex * ex + ey * ey;
        const double t = Clamp01(((x - a.x) * ex + (y - a.y) * ey) / len2);
        const double px = a.x + ex * t - x, py = a.y + ey * t - y;
        const double d2 = px * px + py * py;
        if (d2 < best) {
          best = d2;
          s = (k + t) / kSteps;
          const double len = std::sqrt(len2);
          double nx = ey / len, ny = -ex / len;  // a normal, turned to point up
          if (ny > 0 || (ny == 0 && nx < 0)) nx = -nx, ny = -ny;
          c = (x - (a.x + ex * t)) * nx + (y - (a.y + ey * t)) * ny;
        }
      }
      if (s >= 1.0 && best > 1.0) continue;
      const double half = f.width * std::pow(std::sin(std::numbers::pi * (0.12 + 0.86 * s)), 0.55);
      // Needles point out and towards the tip; their ends make a ragged edge.
      const double needle = s * f.length - 0.9 * std::abs(c);
      const double stripe = needle / 2.3 + 0.6 * Noise(s * 6, c > 0 ? 0.5 : 7.5, f.seed);
      const double zig = 1 - std::abs(2 * (stripe - std::floor(stripe)) - 1);
      const bool needles = std::abs(c) <= half * (0.72 + 0.34 * zig);
      // Snow caps the upper side of the outer part, lumpy, a little proud of the needles.
      bool snow = false;
      double snow_height = 0;
      if (f.snowy && s > 0.4 && s < 0.97 && c > 0 && !NearBulb(x, y, 1)) {
        const double lump = Noise(s * f.length / 3.5, 2.5, f.seed + 2);
        const double taper = std::sin(std::numbers::pi * (s - 0.4) / 0.57);
        const double top = half * 0.95 + (0.8 + 2.4 * lump) * taper;
        const double bottom = half * (0.85 - 0.55 * taper) + 0.8 * (lump - 0.5);
        if (c < top && c > bottom) {
          snow = true;
          snow_height = (c - bottom) / std::max(0.5, top - bottom);
        }
      }
      if (!needles && !snow) continue;
      const std::size_t i = TreeLayer::Index(x, y);
      tree.shadow[i] = 0;
      tree.owner[i] = id;
      tree.tier[i] = tier;
      if (snow) {
        tree.kind[i] = TreeLayer::kSnow;
        tree.shade[i] = 0.5 - 0.25 * f.reach + 0.4 * snow_height +
                        0.08 * (Noise(x / 2.0, y / 2.0, f.seed + 3) - 0.5);
        continue;
      }
      const double across = std::clamp(c / (half + 0.01), -1.0, 1.0);
      // The upper side of a frond catches the moonlight, more so on the tree's lit side.
      const double lit_side = Clamp01(-f.reach);
      double shade = 0.26 + (0.28 + 0.15 * lit_side) * across + 0.1 * (zig - 0.5) + f.tone;
      shade += 0.08 * (Noise(needle / 1.2, s * 3, f.seed + 1) - 0.5);
      shade -= 0.24 * f.reach;
      shade -= 0.34 * std::pow(1 - f.depth, 1.5);
      tree.shade[i] = shade;
      tree.kind[i] = TreeLayer::kNeedles;
    }
  }
  // A soft shadow under the frond, a little to the right, away from the moon.
  const int x0 = static_cast<int>(x_min - pad), x1 = static_cast<int>(x_max + pad);
  const int y0 = static_cast<int>(y_min - pad), y1 = static_cast<int>(y_max + pad);
  for (int x = x0; x <= x1; ++x) {
    int lowest = -1;
    for (int y = y1; y >= y0; --y) {
      if (OnScreen(x, y) && tree.owner[TreeLayer::Index(x, y)] == id) {
        lowest = y;
        break;
      }
    }
    if (lowest < 0) continue;
    for (int d = 1; d <= 4; ++d) {
      const int sx = x + d / 3, sy = lowest + d;
      if (!tree.Has(sx, sy)) continue;
      const std::size_t i = TreeLayer::Index(sx, sy);
      if (tree.owner[i] == id) continue;
      tree.shadow[i] = std::max(tree.shadow[i], 0.3 * (1 - (d - 1) / 4.0));
    }
  }
}

constexpr double kTrunkX = 404;
constexpr double kTrunkBaseY = 404;

bool InTrunk(double x, double y) {
  const double foot = kTrunkBaseY + 2.5 * Noise(x / 3.0, 0.5, 510) - 1;  // sunk in the snow
  return y > 360 && y < foot && std::abs(x - kTrunkX) < 11 + (y - 380) * 0.12;
}

TreeLayer BuildTree() {
  TreeLayer tree;
  // The trunk first: only its foot shows below the lowest branches.
  for (int y = 360; y < kTrunkBaseY + 2; ++y) {
    for (int x = 380; x < 430; ++x) {
      if (!InTrunk(x, y)) continue;
      const double half = 11 + (y - 380) * 0.12;
      const double across = (x - kTrunkX) / half;  // -1 at the lit side
      double t = 0.55 - 0.35 * across - 0.45 * Clamp01((394 - y) / 10.0);
      t += 0.18 * (Noise(x / 1.5, y / 9.0, 500) - 0.5);
      const std::size_t i = TreeLayer::Index(x, y);
      tree.kind[i] = TreeLayer::kTrunk;
      tree.shade[i] = t;
    }
  }
  int id = 0;
  for (int t = static_cast<int>(kTiers.size()) - 1; t >= 0; --t) {
    const Tier& tier = kTiers[t];
    // The tier's body: dark depths between the branches.
    for (int y = static_cast<int>(tier.apex_y); y <= static_cast<int>(tier.right_y + 1); ++y) {
      for (int x = static_cast<int>(tier.left_x); x <= static_cast<int>(tier.right_x) + 1; ++x) {
        if (!InTierBody(tier, x, y)) continue;
        const std::size_t i = TreeLayer::Index(x, y);
        tree.kind[i] = TreeLayer::kNeedles;
        tree.shade[i] = -0.45 - 0.1 * Reach(tier, x);
        tree.shadow[i] = 0;
        tree.owner[i] = -1;
        tree.tier[i] = t;
      }
    }
    for (const Frond& f : MakeFronds(t)) PaintFrond(tree, f, id++, t);
    // The whole tier shades the one below, most just under its hanging fringe.
    for (int x = static_cast<int>(tier.left_x) - 8; x <= static_cast<int>(tier.right_x) + 8; ++x) {
      int lowest = -1;
      for (int y = static_cast<int>(tier.apex_y); y < kHeight; ++y) {
        if (tree.tier[TreeLayer::Index(x, y)] == t) lowest = y;
      }
      if (lowest < 0) continue;
      for (int d = 1; d <= 14; ++d) {
        if (!tree.Has(x, lowest + d)) continue;
        const std::size_t i = TreeLayer::Index(x, lowest + d);
        if (tree.tier[i] <= t) continue;
        tree.shadow[i] = std::max(tree.shadow[i], 0.6 * (1 - (d - 1) / 14.0));
      }
    }
  }
  return tree;
}

int GreenFor(double shade, int x, int y) {
  constexpr double kMainBand = 0.22;
  if (shade < -kMainBand) {
    return Shade(ink::kGreenDark, ink::kGreenDarkCount, 1 + (shade + kMainBand) * 1.6, x, y);
  }
  if (shade > kMainBand) {
    return Shade(ink::kGreenLight, ink::kGreenLightCount, (shade - kMainBand) * 2.2, x, y);
  }
  return ink::kTreeGreen;
}

void PaintTree(Picture& picture, const TreeLayer& tree) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = TreeLayer::Index(x, y);
      const double shade = tree.shade[i] - tree.shadow[i];
      int ink = -1;
      switch (tree.kind[i]) {
        case TreeLayer::kNone:
          break;
        case TreeLayer::kNeedles: {
          // A rim of moonlight on the outline that faces the moon.
          double rim = 0;
          if (x < 430 && (!tree.Has(x - 1, y) || !tree.Has(x - 2, y))) rim += 0.3;
          if (!tree.Has(x, y - 1)) rim += 0.15;
          ink = GreenFor(shade + rim, x, y);
          break;
        }
        case TreeLayer::kSnow:
          ink = Shade(ink::kBranchSnow, ink::kBranchSnowCount, shade, x, y);
          break;
        case TreeLayer::kTrunk:
          ink = Shade(ink::kBark, ink::kBarkCount, shade, x, y);
          break;
      }
      if (ink >= 0) picture.At(x, y) = static_cast<std::uint8_t>(ink);
    }
  }
}

// ---------------------------------------------------------------------------
// The star on the top.

constexpr double kStarX = 395;
constexpr double kStarY = 43;

void PaintStar(Picture& picture) {
  constexpr double kOuter = 17;
  constexpr double kInner = 7;
  const double light_x = -0.6;
  const double light_y = -0.8;
  for (int y = 20; y < 66; ++y) {
    for (int x = 372; x < 420; ++x) {
      const double dx = x - kStarX;
      const double dy = y - kStarY;
      const double r = std::sqrt(dx * dx + dy * dy);
      // Angle from straight up, clockwise.
      double angle = std::atan2(dx, -dy);
      if (angle < 0) angle += 2 * std::numbers::pi;
      const double arm = 2 * std::numbers::pi / 5;
      const double within = std::fmod(angle + arm / 2, arm) - arm / 2;  // 0 on a point's axis
      // Radius of the outline at this angle: straight edges from the point to the notch.
      const double tip_angle = angle - within;
      const double ax = kOuter * std::sin(tip_angle), ay = -kOuter * std::cos(tip_angle);
      const double notch = tip_angle + (within < 0 ? -arm / 2 : arm / 2);
      const double bx = kInner * std::sin(notch), by = -kInner * std::cos(notch);
      // Where the ray from the centre crosses the edge from tip to notch.
      const double rx = std::sin(angle), ry = -std::cos(angle);
      const double ex = bx - ax, ey = by - ay;
      const double denominator = rx * ey - ry * ex;
      const double outline = (ax * ey - ay * ex) / denominator;
      if (r > outline + 0.5) continue;
      // Each point is two facets, ridged along its axis: the one facing the light is bright.
      const double side = within < 0 ? -1.0 : 1.0;
      const double normal_x = std::cos(tip_angle) * side * 0.7 + std::sin(tip_angle) * 0.3;
      const double normal_y = std::sin(tip_angle) * side * 0.7 - std::cos(tip_angle) * 0.3;
      double t = 0.5 + 0.6 * (normal_x * light_x + normal_y * light_y);
      if (r > outline - 0.5) t *= 0.75;  // soft rim against the sky
      t += 0.25 * Clamp01(1 - r / 4);
      picture.At(x, y) = static_cast<std::uint8_t>(Shade(ink::kGold, ink::kGoldCount, t, 1, 1));
    }
  }
  // A faint twinkle: fine rays beyond the points, fading out.
  const auto ray = [&](int dx, int dy, int from, int to) {
    for (int k = from; k <= to; ++k) {
      const int x = static_cast<int>(kStarX) + dx * k, y = static_cast<int>(kStarY) + dy * k;
      if (picture.At(x, y) != ink::kSky) continue;
      const double t = 0.9 - 0.75 * (k - from) / static_cast<double>(to - from);
      picture.At(x, y) = static_cast<std::uint8_t>(Shade(ink::kGold, ink::kGoldCount, t, 0, 0));
    }
  };
  ray(0, -1, 17, 25);
  ray(-1, 0, 10, 20);
  ray(1, 0, 10, 20);
}

// ---------------------------------------------------------------------------
// Night sky: moon and stars. The open sky itself stays a flat index 0.

constexpr double kMoonX = 112;
constexpr double kMoonY = 84;
constexpr double kMoonRadius = 24;

void PaintMoon(Picture& picture) {
  for (int y = 50; y < 120; ++y) {
    for (int x = 80; x < 145; ++x) {
      const double dx = x - kMoonX, dy = y - kMoonY;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double cover = Clamp01(kMoonRadius + 0.5 - d);
      if (cover <= 0) continue;
      const double mu = std::sqrt(Clamp01(1 - (d / kMoonRadius) * (d / kMoonRadius)));
      double b = 0.86 + 0.14 * mu;
      const double seas = Fbm(x / 11.0, y / 11.0, 600, 3);
      if (seas > 0.52) b -= 0.5 * (seas - 0.52);
      const double t = cover * b;
      if (t < 0.06) continue;
      picture.At(x, y) = static_cast<std::uint8_t>(Shade(ink::kMoon, ink::kMoonCount, t, x, y));
    }
  }
}

void PaintStars(Picture& picture) {
  Rng rng(20241224);
  int placed = 0;
  while (placed < 150) {
    const int x = rng.Below(kWidth);
    const int y = 2 + rng.Below(300);
    const double brightness = rng.Unit();
    const int kind = rng.Below(100);
    // Keep the stars off the moon, the tree and its star, and thin them towards the hills.
    const double mdx = x - kMoonX, mdy = y - kMoonY;
    if (mdx * mdx + mdy * mdy < 40 * 40) continue;
    if (std::abs(x - 398) < 10 + 0.55 * std::max(0, y - 30)) continue;
    if (y > 200 && rng.Below(300) < y - 150) continue;
    ++placed;
    const double t = 0.25 + 0.75 * brightness * brightness;
    const auto put = [&](int px, int py, double level) {
      if (OnScreen(px, py)) {
        picture.At(px, py) =
            static_cast<std::uint8_t>(Shade(ink::kStarlight, ink::kStarlightCount, level, 0, 0));
      }
    };
    put(x, y, t);
    if (kind < 12) {
      // A brighter star with a small cross of light.
      put(x, y, 1.0);
      put(x - 1, y, 0.45);
      put(x + 1, y, 0.45);
      put(x, y - 1, 0.45);
      put(x, y + 1, 0.45);
      if (kind < 4) {
        put(x - 2, y, 0.2);
        put(x + 2, y, 0.2);
        put(x, y - 2, 0.2);
        put(x, y + 2, 0.2);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Land: distant mountains, nearer hills with small firs, the snowfield.

double MountainRidge(double x) {
  double ridge = 0;
  ridge += 44 * (1 - std::abs(2 * Noise(x / 90.0, 0.5, 700) - 1));
  ridge += 14 * (1 - std::abs(2 * Noise(x / 37.0, 1.5, 701) - 1));
  ridge += 3 * Noise(x / 6.0, 2.5, 702);
  return 346 - ridge;
}

double HillLine(double x) {
  return 362 - 12 * Fbm(x / 110.0, 3.5, 710, 2) - 8 * std::sin(x / 95.0 + 1.0);
}

// The snowfield's far edge; it rises into a low knoll under the cabin.
double GroundLine(double x) {
  const double knoll = (x - 130) / 80;
  return 386 + 4 * std::sin(x / 70.0) + 3 * Noise(x / 40.0, 4.5, 720) -
         20 * std::exp(-knoll * knoll);
}

void PaintMountains(Picture& picture) {
  for (int x = 0; x < kWidth; ++x) {
    const double ridge = MountainRidge(x);
    const double slope = MountainRidge(x + 1.5) - MountainRidge(x - 1.5);
    for (int y = static_cast<int>(std::ceil(ridge)); y < 400; ++y) {
      const double depth = y - ridge;
      const double lit = Clamp01(0.5 - slope * 0.35);  // faces rising to the right see the moon
      const double streak = Noise(x / 3.0 + depth * 0.25 * (slope < 0 ? 1 : -1), depth / 10.0, 703);
      double t = 0.28 + 0.6 * lit * Clamp01(1 - depth / 45) * (0.55 + 0.7 * streak);
      t -= 0.12 * Clamp01(depth / 60);
      picture.At(x, y) =
          static_cast<std::uint8_t>(Shade(ink::kMountain, ink::kMountainCount, t, x, y));
    }
  }
}

void PaintHills(Picture& picture) {
  for (int x = 0; x < kWidth; ++x) {
    const double top = HillLine(x);
    const double slope = HillLine(x + 2) - HillLine(x - 2);
    for (int y = static_cast<int>(std::ceil(top)); y < 410; ++y) {
      const double depth = y - top;
      double t = 0.55 - slope * 0.25 - 0.25 * Clamp01(depth / 30) +
                 0.1 * (Fbm(x / 20.0, y / 6.0, 711, 2) - 0.5);
      picture.At(x, y) = static_cast<std::uint8_t>(Shade(ink::kHill, ink::kHillCount, t, x, y));
    }
  }
}

// A small fir far off: a dark cone of stacked tiers.
void PaintFarFir(Picture& picture, double cx, double base_y, double height) {
  const double half_base = height * 0.36;
  for (int y = static_cast<int>(base_y - height); y <= static_cast<int>(base_y); ++y) {
    const double down = (y - (base_y - height)) / height;  // 0 at the top
    const double tiers = 4;
    const double step = down * tiers - std::floor(down * tiers);
    const double half = half_base * (0.25 + 0.75 * down) * (0.7 + 0.3 * step) + 0.5;
    for (int x = static_cast<int>(cx - half - 1); x <= static_cast<int>(cx + half + 1); ++x) {
      if (!OnScreen(x, y) || std::abs(x - cx) > half) continue;
      const double across = (x - cx) / half;
      const double t = 0.45 - 0.4 * across + 0.3 * step - 0.2;
      picture.At(x, y) = static_cast<std::uint8_t>(Shade(ink::kFarFir, ink::kFarFirCount, t, x, y));
    }
  }
  // Trunk stub.
  for (int y = static_cast<int>(base_y); y < static_cast<int>(base_y) + 2; ++y) {
    if (OnScreen(static_cast<int>(cx), y)) picture.At(static_cast<int>(cx), y) = ink::kFarFir;
  }
}

void PaintFarFirs(Picture& picture) {
  Rng rng(1225);
  const std::array<std::pair<double, double>, 3> groups{{{0, 70}, {196, 244}, {566, 640}}};
  for (const auto& [from, to] : groups) {
    for (double x = from + 4; x < to; x += 7 + rng.Below(9)) {
      const double height = 12 + rng.Below(14);
      PaintFarFir(picture, x, HillLine(x) + 6 + rng.Below(5), height);
    }
  }
}

// The cabin, a gable end facing us and the long side going back to the right.
constexpr double kCabinLeft = 58, kCabinRight = 118;  // front wall
constexpr double kCabinWallTop = 358, kCabinBase = 394;
constexpr double kCabinBackX = 74, kCabinBackY = -12;  // the side recedes up and to the right
constexpr std::array<double, 2> kSideWindows{136, 166};

double SideWallBase(double x) {
  return kCabinBase + kCabinBackY * (x - kCabinRight) / kCabinBackX;
}

// Warm light from the side windows on the snow heaped against the wall.
double WindowLight(double x, double y) {
  if (x < kCabinRight || x > kCabinRight + kCabinBackX) return 0;
  const double d = y - SideWallBase(x);
  if (d < -6 || d > 5) return 0;
  double light = 0;
  for (const double window : kSideWindows) {
    const double u = (x - window) / 14;
    const double across = Clamp01(std::min(u, 1 - u) * 5);
    light = std::max(light, across * (1 - Clamp01((d + 6) / 11)));
  }
  return 0.7 * light;
}

double TreeShadow(const TreeLayer& tree, double x, double y) {
  // The moon is high on the left behind the scene, so shadows reach right and towards us.
  const double depth = y - kTrunkBaseY;
  if (depth <= 0) return 0;
  constexpr double kReach = 0.22;
  constexpr double kSlant = 0.55;
  const double height = depth / kReach;
  double sum = 0;
  for (int i = 0; i < 5; ++i) {
    const double blur = (i - 2) * (1.5 + height * 0.05);
    const int tx = static_cast<int>(std::lround(x - height * kSlant + blur));
    if (tree.Has(tx, static_cast<int>(std::lround(kTrunkBaseY - height)))) sum += 1;
  }
  return sum / 5;
}

// A trodden path from the cabin door out across the snow: a soft trough, its far
// wall catching the moonlight.
double TrodPath(double x, double y) {
  constexpr double kDoorY = 396;
  if (y < kDoorY) return 0;
  const double t = (y - kDoorY) / (kHeight - kDoorY);
  const double centre = 84 + 70 * t + 170 * t * t;
  const double run = (70 + 340 * t) / (kHeight - kDoorY);  // columns per row: the path slants
  const double half = (2 + 7 * t) * std::sqrt(1 + run * run);
  const double across = (x - centre) / half;  // -1 .. 1 inside the path
  if (std::abs(across) > 1.3) return 0;
  const double trough = -0.18 * Smooth(Clamp01(1.1 - std::abs(across)));
  const double rim = 0.08 * Smooth(Clamp01(1 - std::abs(across - 1.1) * 4));
  return trough + rim;
}

void PaintGround(Picture& picture, const TreeLayer& tree) {
  for (int x = 0; x < kWidth; ++x) {
    const double top = GroundLine(x);
    for (int y = static_cast<int>(std::ceil(top)); y < kHeight; ++y) {
      const double near = Clamp01((y - top) / (kHeight - top));
      // Gentle drifts on the ground plane, seen in perspective.
      const double distance = 1.0 / (y - 336.0);
      const double plane_x = (x - 320) * distance * 2.0;
      const double plane_z = distance * 500.0;
      const double h0 = Fbm(plane_x, plane_z, 730, 3);
      const double h1 = Fbm(plane_x + 0.1, plane_z, 730, 3);
      const double slope = (h1 - h0) / 0.1;
      double t = 0.5 + 0.2 * near - 0.12 * slope;
      t -= 0.15 * Clamp01(1 - (y - top) / 5);           // the far edge of the field fades
      if (Lattice(x, y, 731) < 0.002 * near) t += 0.2;  // a glint of frost
      t -= 0.22 * TreeShadow(tree, x, y);
      t += TrodPath(x, y);
      // Under the tree's skirt and around the trunk.
      const double bx = (x - kTrunkX) / 160, by = (y - kTrunkBaseY + 4) / 14;
      t -= 0.22 * Smooth(Clamp01(1 - (bx * bx + by * by)));
      int ink = Shade(ink::kGround, ink::kGroundCount, t, x, y);
      const double warm = WindowLight(x, y);
      if (warm > 0.08) ink = Shade(ink::kWarmSnow, ink::kWarmSnowCount, warm, x, y);
      picture.At(x, y) = static_cast<std::uint8_t>(ink);
    }
  }
}

// ---------------------------------------------------------------------------
// The log cabin: a gable end facing us, the long side going back to the right.

bool InQuad(const std::array<Point, 4>& q, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = 3; i < 4; j = i++) {
    if ((q[i].y > y) != (q[j].y > y) &&
        x < (q[j].x - q[i].x) * (y - q[i].y) / (q[j].y - q[i].y) + q[i].x) {
      inside = !inside;
    }
  }
  return inside;
}

void PaintCabin(Picture& picture) {
  constexpr double kLeft = kCabinLeft, kRight = kCabinRight;
  constexpr double kWallTop = kCabinWallTop, kBase = kCabinBase;
  constexpr double kPeakX = (kLeft + kRight) / 2, kPeakY = 328;
  constexpr double kBackX = kCabinBackX, kBackY = kCabinBackY;
  const std::array<Point, 4> side{{{kRight, kWallTop},
                                   {kRight + kBackX, kWallTop + kBackY},
                                   {kRight + kBackX, kBase + kBackY},
                                   {kRight, kBase}}};
  const std::array<Point, 4> gable{
      {{kLeft - 1, kWallTop}, {kPeakX, kPeakY}, {kPeakX, kPeakY}, {kRight + 1, kWallTop}}};
  const std::array<Point, 4> roof{{{kPeakX, kPeakY},
                                   {kPeakX + kBackX + 4, kPeakY + kBackY},
                                   {kRight + kBackX + 8, kWallTop + kBackY + 4},
                                   {kRight + 6, kWallTop + 4}}};
  for (int y = 290; y < 400; ++y) {
    for (int x = 40; x < 210; ++x) {
      int ink = -1;
      if (x >= kLeft && x <= kRight && y >= kWallTop && y <= kBase) {
        // Front logs, lit softly by the moon from the left.
        const double log = (y - kWallTop) / 6.0;
        const double round = std::sin(std::numbers::pi * (log - std::floor(log)));
        double t = 0.35 + 0.3 * round - 0.12 * (x - kLeft) / (kRight - kLeft);
        t += 0.12 * (Noise(x / 7.0, y / 1.5, 800) - 0.5);
        ink = Shade(ink::kLog, ink::kLogCount, t, x, y);
        // The door.
        if (x >= 74 && x <= 92 && y >= 366) {
          const double plank = (x - 74) / 6.0;
          double d = 0.2 + 0.1 * std::sin(std::numbers::pi * (plank - std::floor(plank)));
          if (x == 74 || x == 92 || y == 366) d = 0.08;
          ink = Shade(ink::kLog, ink::kLogCount, d, x, y);
          if (x == 89 && y == 381) ink = Shade(ink::kWindow, ink::kWindowCount, 0.6, x, y);
        }
      } else if (InQuad(gable, x, y)) {
        const double board = (x - kLeft) / 5.0;
        double t = 0.3 + 0.15 * std::sin(std::numbers::pi * (board - std::floor(board)));
        ink = Shade(ink::kLog, ink::kLogCount, t, x, y);
        // A small round window high in the gable.
        const double wx = x - kPeakX, wy = y - 344;
        if (wx * wx + wy * wy < 20) {
          ink = Shade(ink::kWindow, ink::kWindowCount, 0.75 - 0.04 * (wx * wx + wy * wy), x, y);
          if (std::abs(wx) < 0.5 || std::abs(wy) < 0.5)
            ink = Shade(ink::kLog, ink::kLogCount, 0.1, x, y);
        }
      } else if (InQuad(side, x, y)) {
        const double wall_y = y - kBackY * (x - kRight) / kBackX;  // along the slanting logs
        const double log = (wall_y - kWallTop) / 6.0;
        const double round = std::sin(std::numbers::pi * (log - std::floor(log)));
        double t = 0.2 + 0.22 * round;
        t += 0.1 * (Noise(x / 7.0, wall_y / 1.5, 801) - 0.5);
        ink = Shade(ink::kLog, ink::kLogCount, t, x, y);
        // Two lit windows with cross bars.
        for (const double wx0 : kSideWindows) {
          const double wy0 = 366 + kBackY * (wx0 - kRight) / kBackX;
          const double lx = x - wx0;
          const double ly = y - (wy0 + kBackY * (x - wx0) / kBackX);
          if (lx >= -1 && lx <= 14 && ly >= -1 && ly <= 12) {
            if (lx < 0 || lx > 13 || ly < 0 || ly > 11 || std::abs(lx - 6.5) < 0.6 ||
                std::abs(ly - 5.5) < 0.6) {
              ink = Shade(ink::kLog, ink::kLogCount, 0.08, x, y);
            } else {
              const double cx = (lx - 6.5) / 7, cy = (ly - 5.5) / 6;
              ink = Shade(ink::kWindow, ink::kWindowCount, 1 - 0.5 * (cx * cx + cy * cy), x, y);
            }
          }
        }
      }
      // Log ends stick out at the front corner.
      if (x >= kRight - 2 && x <= kRight + 3 && y >= kWallTop && y <= kBase) {
        const double log = (y - kWallTop) / 6.0;
        const double cy = (log - std::floor(log) - 0.5) * 6, cx = x - kRight - 0.5;
        if (cx * cx + cy * cy < 7.5) {
          ink = Shade(ink::kLog, ink::kLogCount, 0.75 - 0.08 * (cx * cx + cy * cy) + 0.1 * (cx < 0),
                      x, y);
        }
      }
      // The chimney on the back of the roof.
      if (x >= 160 && x <= 170 && y >= 300 && y < 330) {
        const double course = (y - 300) / 4.0;
        const double stone = std::sin(std::numbers::pi * (course - std::floor(course)));
        ink = Shade(ink::kStone, ink::kStoneCount, 0.3 + 0.4 * stone - 0.04 * (x - 160), x, y);
      }
      // Thick snow on the roof, hanging over the eaves.
      const double eave = (kWallTop + 4) + kBackY * (x - kRight - 6) / kBackX;
      const bool on_roof =
          InQuad(roof, x, y) || (x >= kRight + 6 && x <= kRight + kBackX + 8 && y >= eave &&
                                 y < eave + 2.5 + 1.5 * Noise(x / 5.0, 0, 802));
      const bool on_gable_edge = [&] {
        // Snow along both slopes of the gable: a band a few pixels thick above the edge line.
        const double slope_left = (kPeakY - kWallTop) / (kPeakX - (kLeft - 6));
        const double slope_right = (kWallTop - kPeakY) / ((kRight + 6) - kPeakX);
        if (x < kLeft - 6 || x > kRight + 6) return false;
        const double line = x < kPeakX ? kWallTop + 3 + slope_left * (x - (kLeft - 6))
                                       : kPeakY + slope_right * (x - kPeakX) + 3;
        return y <= line && y >= line - 6;
      }();
      if (on_roof || on_gable_edge) {
        double t = on_gable_edge
                       ? 0.8 - 0.1 * (x > kPeakX)
                       : 0.92 - 0.25 * (y - (kPeakY + kBackY * (x - kPeakX) / kBackX)) / 30;
        t += 0.1 * (Noise(x / 6.0, y / 3.0, 803) - 0.5);
        ink = Shade(ink::kGround, ink::kGroundCount, t, x, y);
      }
      if (x >= 159 && x <= 171 && y >= 297 && y < 301)
        ink = Shade(ink::kGround, ink::kGroundCount, 0.9, x, y);
      if (ink >= 0) picture.At(x, y) = static_cast<std::uint8_t>(ink);
    }
  }
  // A thin plume of smoke drifting to the right.
  for (int y = 240; y < 300; ++y) {
    for (int x = 160; x < 240; ++x) {
      if (picture.At(x, y) != ink::kSky) continue;
      double density = 0;
      for (double k = 0; k <= 6; k += 0.2) {
        const double sx = 165 + 8 * k + 3 * std::sin(k * 1.1), sy = 296 - 8 * k;
        const double radius = 2.4 + 1.5 * k;
        const double d = std::hypot(x - sx, y - sy) / radius;
        if (d < 1) density = std::max(density, (1 - d * d) * (1 - k / 6.5));
      }
      density *= 0.45 * (0.6 + 0.8 * Noise(x / 3.0, y / 3.0, 804));
      if (density > 0.12)
        picture.At(x, y) =
            static_cast<std::uint8_t>(Shade(ink::kSmoke, ink::kSmokeCount, density, x, y));
    }
  }
  // A drift against the walls.
  for (int x = 50; x < 200; ++x) {
    const double base = x <= kRight ? kBase : SideWallBase(std::min<double>(x, kRight + kBackX));
    const double top = base - 3 - 3 * Noise(x / 9.0, 9.5, 805);
    for (int y = static_cast<int>(std::ceil(top)); y <= base + 1; ++y) {
      int ink = Shade(ink::kGround, ink::kGroundCount, 0.62 + 0.2 * (y - top) / 6, x, y);
      const double warm = WindowLight(x, y);
      if (warm > 0.08) ink = Shade(ink::kWarmSnow, ink::kWarmSnowCount, warm, x, y);
      picture.At(x, y) = static_cast<std::uint8_t>(ink);
    }
  }
}

Picture PaintSapin() {
  Picture picture;
  SetPalette(picture);
  PaintStars(picture);
  PaintMoon(picture);
  PaintMountains(picture);
  PaintHills(picture);
  PaintFarFirs(picture);
  const TreeLayer tree = BuildTree();
  PaintGround(picture, tree);
  PaintCabin(picture);
  PaintTree(picture, tree);
  PaintStar(picture);
  return picture;
}

std::array<std::array<std::uint8_t, 3>, 256> Table(const Picture& painted) {
  std::array<std::array<std::uint8_t, 3>, 256> table{};
  for (std::size_t i = 0; i < painted.palette.size(); ++i) {
    const Rgb& c = painted.palette[i];
    table[i] = {static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green),
                static_cast<std::uint8_t>(c.blue)};
  }
  return table;
}

}  // namespace

std::array<std::array<std::uint8_t, 3>, 256> SapinPalette() {
  Picture picture;
  SetPalette(picture);
  return Table(picture);
}

IndexedPicture PaintSapinPicture() {
  Picture painted = PaintSapin();
  IndexedPicture picture;
  picture.palette = Table(painted);
  picture.pixels = std::move(painted.pixels);
  return picture;
}

namespace {

std::string SvgColour(const Picture& picture, int index) {
  const Rgb& c = picture.palette[static_cast<std::size_t>(index)];
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// A closed outline through the points, in whole tenths of a pixel.
std::string SvgPath(const std::vector<Point>& points, const std::string& fill) {
  std::ostringstream out;
  out << "<path fill=\"" << fill << "\" d=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    out << (i == 0 ? "M" : "L") << std::lround(points[i].x * 10) / 10.0 << ","
        << std::lround(points[i].y * 10) / 10.0;
  }
  out << "Z\"/>\n";
  return out.str();
}

// The land under a skyline, as the painter's line functions give it.
std::vector<Point> Below(double (*line)(double), double bottom) {
  std::vector<Point> points;
  for (int x = 0; x <= kWidth; x += 4) points.push_back({double(x), line(x)});
  points.push_back({double(kWidth), bottom});
  points.push_back({0, bottom});
  return points;
}

}  // namespace

std::string SapinSceneSvg() {
  Picture picture;
  SetPalette(picture);
  const auto mid = [&](int first, int count, double t) {
    return SvgColour(picture, first + static_cast<int>(std::lround(t * (count - 1))));
  };
  std::string svg;
  svg += "<rect fill=\"" + SvgColour(picture, ink::kSky) + "\" width=\"" + std::to_string(kWidth) +
         "\" height=\"" + std::to_string(kHeight) + "\"/>\n";
  svg += SvgPath(Below(MountainRidge, 400), mid(ink::kMountain, ink::kMountainCount, 0.35));
  svg += SvgPath(Below(HillLine, 400), mid(ink::kHill, ink::kHillCount, 0.4));
  svg += SvgPath(Below(GroundLine, kHeight), mid(ink::kGround, ink::kGroundCount, 0.6));
  // The trunk's foot, widening into the snow.
  const auto half = [](double y) { return 11 + (y - 380) * 0.12; };
  svg += SvgPath({{kTrunkX - half(360), 360},
                  {kTrunkX + half(360), 360},
                  {kTrunkX + half(kTrunkBaseY), kTrunkBaseY},
                  {kTrunkX - half(kTrunkBaseY), kTrunkBaseY}},
                 mid(ink::kBark, ink::kBarkCount, 0.5));
  // The tiers from the lowest up, each upper one hanging over the one below;
  // the snow lies along their upper sides.
  for (auto tier = kTiers.rbegin(); tier != kTiers.rend(); ++tier) {
    const auto x_at = [&](double reach) {
      return reach < 0 ? tier->apex_x + reach * (tier->apex_x - tier->left_x)
                       : tier->apex_x + reach * (tier->right_x - tier->apex_x);
    };
    std::vector<Point> body, snow;
    for (int i = -20; i <= 20; ++i) body.push_back({x_at(i / 20.0), SideY(*tier, i / 20.0)});
    for (int i = 20; i >= -20; --i) body.push_back({x_at(i / 20.0), EdgeY(*tier, i / 20.0)});
    for (int i = -20; i <= 20; ++i) snow.push_back({x_at(i / 20.0), SideY(*tier, i / 20.0)});
    for (int i = 20; i >= -20; --i) snow.push_back({x_at(i / 20.0), SideY(*tier, i / 20.0) + 4});
    svg += SvgPath(body, SvgColour(picture, ink::kTreeGreen));
    svg += SvgPath(snow, mid(ink::kBranchSnow, ink::kBranchSnowCount, 0.7));
  }
  // The star: five points of radius 17 with notches at 7, as PaintStar draws it.
  std::vector<Point> star;
  for (int k = 0; k < 10; ++k) {
    const double angle = k * std::numbers::pi / 5;
    const double r = k % 2 == 0 ? 17 : 7;
    star.push_back({kStarX + r * std::sin(angle), kStarY - r * std::cos(angle)});
  }
  svg += SvgPath(star, mid(ink::kGold, ink::kGoldCount, 0.7));
  return svg;
}

std::vector<std::uint8_t> PaintSapinBmp() {
  return EncodeBmp(PaintSapinPicture());
}

}  // namespace assets
