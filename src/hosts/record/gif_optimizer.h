// Turns each new screen into the smallest GIF image that shows it over the one
// before: the rectangle that changed, with the unchanged pixels inside it left
// free (transparent or their own colour, whichever the encoder finds cheaper),
// colours from one global table that grows as colours first appear.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "capture.h"

namespace record {

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  // Row by row over the rectangle: the index each pixel is drawn with, and an
  // index that shows the same (equal to it wherever the pixel must be exact).
  std::vector<std::uint8_t> pixels, alternative;
  int transparent = -1;  // an index no changed pixel uses, or -1
  int code_bits = 2;     // every index above fits in this many bits (LZW needs 2)
  std::vector<std::uint32_t> local_colors;  // 0x00RRGGBB; empty: the global table
};

class GifOptimizer {
 public:
  // False when the frame looks exactly like the last one shown: nothing to draw.
  // The first frame is drawn whole and opaque, as a viewer starts from nothing.
  bool Next(const IndexedFrame& frame, GifImage& image);
  // Every colour a global image uses, in order of first use.
  const std::vector<std::uint32_t>& global_colors() const { return global_; }
  // The highest index a global image refers to (its transparent one included).
  int global_top_index() const { return global_top_; }

 private:
  IndexedFrame shown_;
  bool has_shown_ = false;
  std::vector<std::uint32_t> global_;
  std::unordered_map<std::uint32_t, int> global_index_;
  int global_top_ = 0;
  std::vector<std::uint8_t> changed_;  // per pixel of the rectangle
};

}  // namespace record
