// Nearest-neighbour scaling of the adapter's scan-out, written once for every
// output: a canvas pixel shows the screen pixel its position maps back to.
#pragma once

#include <vector>

#include "platform/video_adapter.h"

namespace record {

using platform::IndexedFrame;

// For each of `out` positions, the one of `in` it shows: i·in/out.
std::vector<int> SourceIndices(int in, int out);

// The frame on a canvas of width × height (every mode is 4:3 on a VGA
// monitor, so a 4:3 canvas shows each one at its display aspect).
void ScaleTo(const IndexedFrame& in, int width, int height, IndexedFrame& out);

}  // namespace record
