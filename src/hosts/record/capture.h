// Frames taken from the adapter as colour indices with their palette, scaled
// to 4:3, and written as PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_adapter.h"

namespace record {

struct IndexedFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint32_t, 256> palette{};  // 0x00RRGGBB from the DAC
  friend bool operator==(const IndexedFrame&, const IndexedFrame&) = default;
};

// The visible image: graphics modes as their indices, the text mode drawn with
// the console font in attribute colours 0..15.
void Capture(const platform::VideoAdapter& video, IndexedFrame& frame);

// Nearest-neighbour scaling onto a canvas (every mode is 4:3 on a VGA monitor,
// so a 4:3 canvas shows each one at its display aspect).
void ScaleTo(const IndexedFrame& in, int width, int height, IndexedFrame& out);

// One clear sentence in `error` on failure.
bool WriteIndexedPng(const std::string& path, const IndexedFrame& frame, std::string& error);
bool WriteRgbPng(const std::string& path, const platform::RgbFrame& frame, std::string& error);

}  // namespace record
