// The recorder's frames: the adapter's scan-out scaled to the canvas, and
// written as PNG.
#pragma once

#include <string>

#include "platform/video_adapter.h"

namespace record {

using platform::IndexedFrame;

// Nearest-neighbour scaling onto a canvas (every mode is 4:3 on a VGA monitor,
// so a 4:3 canvas shows each one at its display aspect).
void ScaleTo(const IndexedFrame& in, int width, int height, IndexedFrame& out);

// One clear sentence in `error` on failure.
bool WriteIndexedPng(const std::string& path, const IndexedFrame& frame, std::string& error);

}  // namespace record
