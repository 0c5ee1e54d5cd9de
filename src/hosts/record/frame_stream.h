// The frames for ffmpeg as a Matroska stream of one uncompressed yuv420p
// track: each frame sent carries the time it is first shown, so a screen that
// stands still is sent once and the video holds it for as long.
#pragma once

#include <cstdint>
#include <string>

namespace record {

// The stream's start: its header and the track, of width × height BT.709
// limited-range frames, fps a second (each one frame long unless the next
// comes later).
std::string FrameStreamHeader(int width, int height, int fps);

// What goes just before a frame's `bytes` bytes of yuv420p: a cluster of its
// own starting at `ms` milliseconds, holding one block.
std::string FrameHead(std::uint64_t ms, std::uint64_t bytes);

}  // namespace record
