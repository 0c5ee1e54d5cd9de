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
#include <memory>
#include <numbers>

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

int Luma(int red, int green, int blue) {
  return (54 * red + 183 * green + 19 * blue + 128) >> 8;
}

// ---------------------------------------------------------------------------
// Scaling in linear light.

float SrgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

const std::array<float, 256>& ToLinear() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = SrgbToLinear(static_cast<float>(i) / 255.0f);
    return t;
  }();
  return table;
}

constexpr int kFromLinearSteps = 16384;

const std::vector<std::uint8_t>& FromLinear() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(kFromLinearSteps + 1);
    for (int i = 0; i <= kFromLinearSteps; ++i) {
      const double v = static_cast<double>(i) / kFromLinearSteps;
      const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      t[i] = static_cast<std::uint8_t>(std::clamp(std::lround(s * 255), 0L, 255L));
    }
    return t;
  }();
  return table;
}

std::uint8_t LinearToByte(float v) {
  const float clamped = std::clamp(v, 0.0f, 1.0f);
  return FromLinear()[static_cast<std::size_t>(std::lround(clamped * kFromLinearSteps))];
}

double Lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  const double px = std::numbers::pi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The taps of one axis: output i reads source samples first[i] .. first[i]+taps-1
// (clamped to the source) with weights[i * taps ...].
struct Axis {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;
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
  std::array<int, 3> numbers{};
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
    rect = {crop.x, crop.y, crop.width, crop.width * 3 / 4};
    if (crop.width < 4 || crop.x < 0 || crop.y < 0 ||
        static_cast<std::int64_t>(crop.x) + rect.width > photo_width ||
        static_cast<std::int64_t>(crop.y) + rect.height > photo_height) {
      error = "the crop " + std::to_string(crop.x) + "," + std::to_string(crop.y) + "," +
              std::to_string(crop.width) + " (" + std::to_string(rect.width) + "×" +
              std::to_string(rect.height) + " pixels at " + std::to_string(crop.x) + "," +
              std::to_string(crop.y) + ") reaches outside the photo, which is " +
              std::to_string(photo_width) + "×" + std::to_string(photo_height) + " pixels";
      return false;
    }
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

Rect PhotoArea(Place place) {
  return place == Place::kFull ? Rect{0, 0, kWidth, kHeight} : kFrameOpening;
}

bool ScalePhoto(const Rgba8Image& photo, const Crop& crop, int width, int height,
                std::vector<std::uint8_t>& rgb, std::string& error) {
  if (!CheckImage(photo, error)) return false;
  const int photo_width = photo.photo_width > 0 ? photo.photo_width : photo.width;
  const int photo_height = photo.photo_height > 0 ? photo.photo_height : photo.height;
  Rect rect;
  if (!CropRectangle(photo_width, photo_height, crop, rect, error)) return false;
  // The rectangle in the pixels at hand, which may have been shrunk on load.
  const double sx = static_cast<double>(photo.width) / photo_width;
  const double sy = static_cast<double>(photo.height) / photo_height;
  const Axis across = MakeAxis(rect.x * sx, rect.width * sx, photo.width, width);
  const Axis down = MakeAxis(rect.y * sy, rect.height * sy, photo.height, height);

  // The source rows the vertical taps reach, flattened onto the night in linear light.
  const int row_from = std::max(0, down.first.front());
  const int row_to = std::min(photo.height, down.first.back() + down.taps);
  const auto& lin = ToLinear();
  const Linear night = NightLinear();
  const int rows = row_to - row_from;
  std::vector<float> horizontal(static_cast<std::size_t>(rows) * width * 3);
  std::vector<float> line(static_cast<std::size_t>(photo.width) * 3);
  for (int y = row_from; y < row_to; ++y) {
    const std::uint8_t* src = photo.rgba.data() + static_cast<std::size_t>(y) * photo.width * 4;
    for (int x = 0; x < photo.width; ++x) {
      const float a = src[x * 4 + 3] / 255.0f;
      line[x * 3 + 0] = a * lin[src[x * 4 + 0]] + (1 - a) * night.red;
      line[x * 3 + 1] = a * lin[src[x * 4 + 1]] + (1 - a) * night.green;
      line[x * 3 + 2] = a * lin[src[x * 4 + 2]] + (1 - a) * night.blue;
    }
    float* out = horizontal.data() + static_cast<std::size_t>(y - row_from) * width * 3;
    for (int i = 0; i < width; ++i) {
      const float* w = across.weights.data() + static_cast<std::size_t>(i) * across.taps;
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < across.taps; ++k) {
        const int s = across.first[i] + k;
        if (w[k] == 0 || s < 0 || s >= photo.width) continue;
        r += w[k] * line[s * 3 + 0];
        g += w[k] * line[s * 3 + 1];
        b += w[k] * line[s * 3 + 2];
      }
      out[i * 3 + 0] = r;
      out[i * 3 + 1] = g;
      out[i * 3 + 2] = b;
    }
  }
  rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
  for (int j = 0; j < height; ++j) {
    const float* w = down.weights.data() + static_cast<std::size_t>(j) * down.taps;
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(j) * width * 3;
    for (int i = 0; i < width * 3; ++i) {
      float v = 0;
      for (int k = 0; k < down.taps; ++k) {
        const int s = down.first[j] + k;
        if (w[k] == 0 || s < row_from || s >= row_to) continue;
        v += w[k] * horizontal[static_cast<std::size_t>(s - row_from) * width * 3 + i];
      }
      out[i] = LinearToByte(v);
    }
  }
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

// Quantises the pixels whose alpha is 255 into at most 240 colours with
// dithering; writes their indices (16-255) and the colours into `picture`.
bool Quantise(const std::vector<std::uint8_t>& rgba, IndexedPicture& picture, std::string& error) {
  const OneThread one_thread;
  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  std::unique_ptr<liq_image, LiqFree> image;
  std::unique_ptr<liq_result, LiqFree> result;
  liq_result* raw_result = nullptr;
  if (attr) {
    liq_set_max_colors(attr.get(), kFreeCount);
    // The show's DAC drops the two low bits: no use telling colours apart there.
    liq_set_min_posterization(attr.get(), 2);
    image.reset(liq_image_create_rgba(attr.get(), rgba.data(), kWidth, kHeight, 0));
  }
  if (!image || liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK) {
    error = "the colours could not be reduced to a palette";
    return false;
  }
  result.reset(raw_result);
  liq_set_dithering_level(result.get(), 1.0f);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(kWidth) * kHeight);
  if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) !=
      LIQ_OK) {
    error = "the colours could not be mapped to the palette";
    return false;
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

bool MakeCardPicture(const Rgba8Image& photo, const PictureOptions& options,
                     std::vector<std::uint8_t>& bmp, std::string& error) {
  const Rect area = PhotoArea(options.place);
  std::vector<std::uint8_t> scaled;
  if (!ScalePhoto(photo, options.crop, area.width, area.height, scaled, error)) return false;

  IndexedPicture picture;
  // What goes to the quantiser: alpha 255 where the pixel is the quantiser's, 0
  // where it keeps an entry of its own (0-15).
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
  if (options.place == Place::kFull) {
    picture.palette = SapinPalette();
    picture.palette[2] = kCornerColour;
    picture.pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
  } else {
    picture = PaintSapinPicture();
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
    picture.palette[0] = DacColour(static_cast<int>((dark_sum[0] + dark_count / 2) / dark_count),
                                   static_cast<int>((dark_sum[1] + dark_count / 2) / dark_count),
                                   static_cast<int>((dark_sum[2] + dark_count / 2) / dark_count));
  }
  if (!Quantise(rgba, picture, error)) return false;

  bmp = EncodeBmp(picture);
  const PictureCheck check = CheckPicture(bmp);
  if (check.verdict != PictureVerdict::kGood) {
    error = "the picture made is not one the show draws as meant: " + check.reason;
    return false;
  }
  return true;
}

}  // namespace assets
