// Nearest-neighbour scaling.
#include "scaling.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace record {

// Maps frames of palette indices onto a canvas of another size through tables that give each
// canvas column and row its source column and row. One path keeps the indices and copies the
// palette along; the other turns the palette into luma and chroma first, so that a pixel costs
// only look-ups. The second has a shortcut for exact doubling, which uses no tables, and otherwise
// keeps its tables between calls until either size changes. In both, rows are filled top down,
// because a repeated row is copied from the one just written.
std::vector<int> SourceIndices(int in, int out) {
  std::vector<int> source(static_cast<std::size_t>(out));
  for (int i = 0; i < out; ++i) {
    // Multiplied in 64 bits so that a large canvas cannot overflow, and rounded down, so the
    // result stays below `in`. From 200 rows to 480, rows 0 to 2 show source row 0 and row 3 shows
    // row 1 (600 / 480).
    source[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * in / out);
  }
  return source;
}

// `out` must be another frame than `in`: its size is overwritten before the source's is read. Its
// pixel buffer is reused from call to call.
void ScaleTo(const IndexedFrame& in, int width, int height, IndexedFrame& out) {
  out.width = width;
  out.height = height;
  out.palette = in.palette;
  out.pixels.resize(static_cast<std::size_t>(width * height));
  const std::vector<int> source_x = SourceIndices(in.width, width);
  const std::vector<int> source_y = SourceIndices(in.height, height);
  const auto row_width = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const int from_y = source_y[static_cast<std::size_t>(y)];
    std::uint8_t* target = &out.pixels[static_cast<std::size_t>(y) * row_width];
    // A row taken again is the row above; a row as wide as the source, the
    // source's: copied whole (most of a recording's time was this loop).
    if (y > 0 && from_y == source_y[static_cast<std::size_t>(y - 1)]) {
      std::copy_n(target - row_width, row_width, target);
      continue;
    }
    const std::uint8_t* row = &in.pixels[static_cast<std::size_t>(from_y * in.width)];
    if (in.width == width) {
      std::copy_n(row, row_width, target);
      continue;
    }
    for (int x = 0; x < width; ++x) target[x] = row[source_x[static_cast<std::size_t>(x)]];
  }
}

// A full luma plane and two chroma planes of a quarter each: 640 × 480 takes 307200 + 2 × 76800 =
// 460800 bytes.
std::size_t Yuv420Scaler::FrameBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2;
}

void Yuv420Scaler::Scale(const IndexedFrame& in, int width, int height, std::uint8_t* out) {
  std::array<std::uint8_t, 256> y_of{}, u_of{}, v_of{};
  // The colour arithmetic is done once for each palette entry, not for each pixel.
  for (std::size_t i = 0; i < 256; ++i) {
    const double r = (in.palette[i] >> 16) & 0xFF, g = (in.palette[i] >> 8) & 0xFF,
                 b = in.palette[i] & 0xFF;
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // The cast cuts off the fraction, so the added half rounds to nearest: black gives 16 and
    // white 235.
    y_of[i] = static_cast<std::uint8_t>(16.5 + 219.0 * luma / 255.0);
    // The divisors, 2 × (1 − 0.0722) here and 2 × (1 − 0.2126) for V, bring the differences to
    // ±0.5 of full range. Greys land on 128, pure blue on a U of 240 and pure yellow on 16.
    u_of[i] = static_cast<std::uint8_t>(128.5 + 224.0 * (b - luma) / 1.8556 / 255.0);
    v_of[i] = static_cast<std::uint8_t>(128.5 + 224.0 * (r - luma) / 1.5748 / 255.0);
  }
  const auto sw = static_cast<std::size_t>(width);
  std::uint8_t* y_plane = out;
  std::uint8_t* u_plane = y_plane + sw * static_cast<std::size_t>(height);
  std::uint8_t* v_plane = u_plane + sw * static_cast<std::size_t>(height) / 4;
  if (width == 2 * in.width && height == 2 * in.height) {
    // The default canvas, each screen pixel a 2×2 block: the chroma planes
    // are the screen itself, and each luma row pair one row of it doubled.
    // One look-up a pixel: its doubled luma in the low half, U and V above.
    std::array<std::uint32_t, 256> yyuv_of{};
    for (std::size_t i = 0; i < 256; ++i) {
      yyuv_of[i] = y_of[i] * 0x0101u | static_cast<std::uint32_t>(u_of[i]) << 16 |
                   static_cast<std::uint32_t>(v_of[i]) << 24;
    }
    const auto nw = static_cast<std::size_t>(in.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(in.height); ++y) {
      const std::uint8_t* row = &in.pixels[y * nw];
      std::uint8_t* luma_row = y_plane + 2 * y * sw;
      std::uint8_t* u = u_plane + y * nw;
      std::uint8_t* v = v_plane + y * nw;
      for (std::size_t x = 0; x < nw; ++x) {
        const std::uint32_t yyuv = yyuv_of[row[x]];
        // Both bytes are the same luma, so the host's byte order does not matter, and memcpy
        // allows any alignment.
        const auto yy = static_cast<std::uint16_t>(yyuv);
        std::memcpy(luma_row + 2 * x, &yy, 2);
        u[x] = static_cast<std::uint8_t>(yyuv >> 16);
        v[x] = static_cast<std::uint8_t>(yyuv >> 24);
      }
      // The lower row of the pair, copied once the upper one is complete.
      std::memcpy(luma_row + sw, luma_row, sw);
    }
    return;
  }
  // The tables' lengths tell the canvas they were made for, but not the source, whose size is
  // therefore kept beside them.
  if (source_x_.size() != sw || source_y_.size() != static_cast<std::size_t>(height) ||
      in_width_ != in.width || in_height_ != in.height) {
    source_x_ = SourceIndices(in.width, width);
    source_y_ = SourceIndices(in.height, height);
    in_width_ = in.width;
    in_height_ = in.height;
  }
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row_out = y_plane + static_cast<std::size_t>(y) * sw;
    const int sy = source_y_[static_cast<std::size_t>(y)];
    if (y > 0 && sy == source_y_[static_cast<std::size_t>(y - 1)]) {
      std::memcpy(row_out, row_out - sw, sw);
      continue;
    }
    const std::uint8_t* row = &in.pixels[static_cast<std::size_t>(sy * in.width)];
    for (std::size_t x = 0; x < sw; ++x) row_out[x] = y_of[row[source_x_[x]]];
  }
  const std::size_t cw = sw / 2;
  for (int y = 0; y < height / 2; ++y) {
    // Even rows and columns only, which picks the top-left pixel of each block; an odd canvas size
    // would leave its last row or column without chroma.
    const int sy = source_y_[static_cast<std::size_t>(y * 2)];
    const std::uint8_t* row = &in.pixels[static_cast<std::size_t>(sy * in.width)];
    std::uint8_t* u = u_plane + static_cast<std::size_t>(y) * cw;
    std::uint8_t* v = v_plane + static_cast<std::size_t>(y) * cw;
    for (std::size_t x = 0; x < cw; ++x) {
      const std::uint8_t index = row[source_x_[x * 2]];
      u[x] = u_of[index];
      v[x] = v_of[index];
    }
  }
}

}  // namespace record
