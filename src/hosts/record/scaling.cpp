// Nearest-neighbour scaling.
#include "scaling.h"

#include <cstdint>

namespace record {

// For 320 to 640 the indices run 0, 0, 1, 1, 2, and so on; for 640 to 320 they are 0, 2, 4,
// skipping every other pixel.
std::vector<int> SourceIndices(int in, int out) {
  std::vector<int> source(static_cast<std::size_t>(out));
  for (int i = 0; i < out; ++i) {
    // Widened before multiplying so the product cannot overflow an int; as i stays below out,
    // rounding down keeps the index below in.
    source[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * in / out);
  }
  return source;
}

// `out` must not be `in` itself, whose size and pixels are still read after `out` is overwritten.
void ScaleTo(const IndexedFrame& in, int width, int height, IndexedFrame& out) {
  out.width = width;
  out.height = height;
  out.palette = in.palette;
  out.pixels.resize(static_cast<std::size_t>(width * height));
  const std::vector<int> source_x = SourceIndices(in.width, width);
  const std::vector<int> source_y = SourceIndices(in.height, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row =
        &in.pixels[static_cast<std::size_t>(source_y[static_cast<std::size_t>(y)] * in.width)];
    std::uint8_t* target = &out.pixels[static_cast<std::size_t>(y * width)];
    for (int x = 0; x < width; ++x) target[x] = row[source_x[static_cast<std::size_t>(x)]];
  }
}

}  // namespace record
