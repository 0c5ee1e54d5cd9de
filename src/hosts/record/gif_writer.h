// An animated GIF, exact and small: each frame only what changed since the one
// before (see gif_optimizer.h), our own LZW, delays in whole centiseconds on
// the show's clock. The file is built in memory and written at Finish.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"
#include "gif_optimizer.h"
#include "gif_recode.h"

namespace record {

// The GIF's LZW coder; it starts a new code table when the old one is full
// (which beat keeping a full table here, whatever rule chose when to clear).
class LzwEncoder {
 public:
  LzwEncoder();
  // The image data: the minimum code size and the data sub-blocks; the
  // pixels' indices through `map` if given.
  void Encode(const std::vector<std::uint8_t>& pixels, int code_bits,
              std::vector<std::uint8_t>& out, const std::array<std::uint8_t, 256>* map = nullptr);

 private:
  std::vector<std::uint16_t> child_;   // [code * 256 + index] -> code, 0: none
  std::vector<std::uint32_t> filled_;  // slots of child_ to clear at a reset
  // The codes of each index repeated 2, 3, ... times, which child_ leaves out.
  std::array<std::vector<std::uint16_t>, 256> runs_;
  std::vector<std::uint32_t> run_ahead_;
  std::vector<std::uint8_t> mapped_;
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
  // image_ in the smallest of its forms; EndPending fills in its delay.
  void AppendSmallest();
  void AppendImage(const GifImage& image, const std::vector<std::uint8_t>& data);
  void EndPending(std::uint64_t until_cs);

  int fd_ = -1;
  std::string path_;
  int width_ = 0, height_ = 0;
  GifOptimizer optimizer_;
  LzwEncoder lzw_;
  GifImage image_, local_;
  std::array<std::uint8_t, 256> from_global_{};
  std::vector<std::uint8_t> plain_, data_, best_data_;
  std::vector<std::uint8_t> body_;   // every image so far, without header and trailer
  std::vector<StoredImage> stored_;  // where each one stands in body_
  bool has_pending_ = false;
  std::size_t pending_delay_at_ = 0;  // where the last image's delay goes in body_
  std::uint64_t clock_cs_ = 0;        // when the last image starts, on the GIF's clock
  std::uint64_t frames_written_ = 0;
};

}  // namespace record
