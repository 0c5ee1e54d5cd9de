// Turns each new screen into the GIF images that can show it over the one
// before: only the rectangle that changed, the unchanged pixels inside it
// transparent or in their own colour, over one global colour table that grows
// as colours first appear, or over a small table of the image's own when that
// takes fewer bits a pixel. The writer encodes them and keeps the smallest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/video_adapter.h"

namespace record {

using platform::IndexedFrame;

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  // Row by row over the rectangle: the index each pixel is drawn with (the
  // transparent one where the pixel did not change), and the index of its own
  // colour where the table has one (else the same as in `pixels`).
  std::vector<std::uint8_t> pixels, alternative;
  int transparent = -1;                     // an index no changed pixel uses, or -1
  int top_index = 0;                        // the highest index used, the transparent one included
  int code_bits = 2;                        // every index fits in this many bits (LZW needs 2)
  std::vector<std::uint32_t> local_colors;  // 0x00RRGGBB; empty: the global table
  std::vector<std::uint32_t> new_colors;    // what a global image adds to that table
  bool plain_runs_possible = false;         // some unchanged pixel has its own colour
};

// The image's pixels with every run of unchanged pixels that all have one
// colour drawn in that colour rather than transparent, so that it joins the changed pixels around
// it. False if there was none. `changes` is how many more times than in the
// image's own pixels one index differs from the one before it (fewer: below 0).
bool DrawPlainRuns(const GifImage& image, std::vector<std::uint8_t>& pixels,
                   std::ptrdiff_t& changes);

class GifOptimizer {
 public:
  // The frame as drawn over what is shown: over the global table, or over one
  // of its own if the global one has no room. False, and nothing, when the
  // frame looks exactly like the last one. The first frame is drawn whole and
  // opaque, as a viewer starts from nothing.
  bool Next(const IndexedFrame& frame, GifImage& image);
  // The same frame over a table of its own, when that takes fewer bits a pixel
  // than Next's global image (false otherwise): its header, without pixels,
  // and the map from the global image's indices to its own.
  bool Local(GifImage& image, std::array<std::uint8_t, 256>& from_global);
  // A frame shown without being coded here (another recording codes it).
  void Follow(const IndexedFrame& frame) {
    shown_ = frame;
    has_shown_ = true;
  }
  // The global table as another recording left it.
  void StartFrom(const std::vector<std::uint32_t>& global);
  // The choice written: a global one takes its new colours into the table.
  void Take(const GifImage& image);
  // Every colour of the global table, in order of first use.
  const std::vector<std::uint32_t>& global_colors() const { return global_; }
  // The highest index a global image referred to (a transparent one included).
  int global_top_index() const { return global_top_; }

 private:
  IndexedFrame shown_;
  bool has_shown_ = false;
  std::vector<std::uint32_t> global_;
  std::unordered_map<std::uint32_t, int> global_index_;
  int global_top_ = 0;
  void MakeLocal(GifImage& image);

  // What Next found, for Local.
  GifImage box_;                       // the rectangle
  std::vector<std::uint8_t> changed_;  // per pixel of the rectangle
  std::vector<std::pair<std::uint32_t, std::uint32_t>>
      colors_;  // colour, uses; the most used first
  bool transparency_ = false;
  int local_top_ = 0;
  bool local_worth_ = false;
  std::vector<std::uint32_t> last_new_colors_;
};

}  // namespace record
