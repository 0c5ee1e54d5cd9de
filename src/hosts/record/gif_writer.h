// An animated GIF through giflib: frames with their own palettes, only the
// changed rectangle written, delays in whole centiseconds.
#pragma once

#include <cstdint>
#include <string>

#include "capture.h"

struct GifFileType;

namespace record {

class GifWriter {
 public:
  ~GifWriter();
  bool Open(const std::string& path, int width, int height, std::string& error);
  // A frame shown from at_ms on; written once the next frame (or the end) is known.
  bool Add(const IndexedFrame& frame, std::uint64_t at_ms, std::string& error);
  bool Finish(std::uint64_t end_ms, std::string& error);
  std::uint64_t frames_written() const { return frames_written_; }

 private:
  bool WritePending(std::uint64_t until_ms, std::string& error);

  GifFileType* gif_ = nullptr;
  std::string path_;
  IndexedFrame pending_;
  std::uint64_t pending_at_ms_ = 0;
  bool has_pending_ = false;
  IndexedFrame written_;  // what the viewer shows after the frames so far
  bool has_written_ = false;
  std::uint64_t frames_written_ = 0;
};

}  // namespace record
