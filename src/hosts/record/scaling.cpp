// Nearest-neighbour scaling.
#include "scaling.h"

#include <algorithm>
#include <cstdint>

namespace record {

std::vector<int> SourceIndices(int in, int out) {
  std::vector<int> source(static_cast<std::size_t>(out));
  for (int i = 0; i < out; ++i) {
    source[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * in / out);
  }
  return source;
}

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

}  // namespace record
