// Nearest-neighbour scaling of the adapter's scan-out, written once for every
// output: a canvas pixel shows the screen pixel its position maps back to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/video_adapter.h"

namespace record {

using platform::IndexedFrame;

// For each of `out` positions, the one of `in` it shows: i·in/out.
std::vector<int> SourceIndices(int in, int out);

// The frame on a canvas of width × height (every mode is 4:3 on a VGA
// monitor, so a 4:3 canvas shows each one at its display aspect).
void ScaleTo(const IndexedFrame& in, int width, int height, IndexedFrame& out);

// The frame on a width × height canvas (both even) as one yuv420p frame,
// BT.709 at limited range, for every video the recorder makes: the desktop's
// through ffmpeg and the page's through the browser's encoder. Nearest
// neighbour, as ScaleTo; each chroma sample is its 2×2 block's top-left
// pixel's, so that at the default canvas, where a screen pixel covers whole
// blocks, single pixels keep their colour.
class Yuv420Scaler {
 public:
  static std::size_t FrameBytes(int width, int height);
  // Writes FrameBytes(width, height) bytes at `out`: the Y, U and V planes.
  void Scale(const IndexedFrame& in, int width, int height, std::uint8_t* out);

 private:
  std::vector<int> source_x_, source_y_;
  int in_width_ = 0, in_height_ = 0;
};

}  // namespace record
