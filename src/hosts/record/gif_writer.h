// An animated GIF, exact and small: each frame only what changed since the one
// before (see gif_optimizer.h), our own LZW, delays in whole centiseconds on
// the show's clock. The file is built in memory and written at Finish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"
#include "gif_optimizer.h"

namespace record {

// The GIF's LZW coder. Where a pixel may take either of two indices it takes
// the one that lengthens the current string.
class LzwEncoder {
 public:
  LzwEncoder();
  // Appends the image data: the minimum code size and the data sub-blocks.
  void Encode(const GifImage& image, std::vector<std::uint8_t>& out);

 private:
  std::vector<std::uint16_t> child_;   // [code * 256 + index] -> code, 0: none
  std::vector<std::uint32_t> filled_;  // slots of child_ to clear at a reset
  std::vector<std::uint8_t> bytes_;
};

class GifWriter {
 public:
  ~GifWriter();
  bool Open(const std::string& path, int width, int height, std::string& error);
  // A frame shown from at_ms on, until the next one (or the end).
  bool Add(const IndexedFrame& frame, std::uint64_t at_ms, std::string& error);
  bool Finish(std::uint64_t end_ms, std::string& error);
  std::uint64_t frames_written() const { return frames_written_; }

 private:
  void AppendImage(const GifImage& image);
  void EndPending(std::uint64_t until_cs);

  int fd_ = -1;
  std::string path_;
  int width_ = 0, height_ = 0;
  GifOptimizer optimizer_;
  LzwEncoder lzw_;
  GifImage image_;
  std::vector<std::uint8_t> body_;  // every image so far, without header and trailer
  bool has_pending_ = false;
  std::size_t pending_delay_at_ = 0;  // where the last image's delay goes in body_
  std::uint64_t clock_cs_ = 0;        // when the last image starts, on the GIF's clock
  std::uint64_t frames_written_ = 0;
};

}  // namespace record
