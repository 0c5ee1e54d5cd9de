// An animated GIF, exact and small: each frame only what changed since the one
// before (see gif_optimizer.h), our own LZW, delays in whole centiseconds on
// the show's clock. The file is built in memory and written at Finish.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gif_optimizer.h"
#include "gif_recode.h"
#include "lzw_encoder.h"

namespace record {

class GifWriter {
 public:
  ~GifWriter();
  // `name`: the file as messages call it, when path is a temporary in its stead.
  bool Open(const std::string& path, int width, int height, std::string& error,
            const std::string& name = {});
  // A frame shown from at_ms on, until the next one (or the end).
  bool Add(const IndexedFrame& frame, std::uint64_t at_ms, std::string& error);
  bool Finish(std::uint64_t end_ms, std::string& error);
  // Whether a viewer plays it again and again (the default) or once.
  void set_loop(bool loop) { loop_ = loop; }
  std::uint64_t frames_written() const { return frames_written_; }
  // Finish gives up, writing no more, once `stopped` says the recording is
  // being stopped: asked between the images of its long steps.
  void StopWhen(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

 private:
  // image_ in the smallest of its forms; EndPending fills in its delay.
  void AppendSmallest();
  void AppendImage(const GifImage& image, const std::vector<std::uint8_t>& data);
  void EndPending(std::uint64_t until_cs);

  int fd_ = -1;
  std::string name_;
  bool loop_ = true;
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
  std::function<bool()> stopped_;
};

}  // namespace record
