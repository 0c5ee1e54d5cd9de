// Video through the ffmpeg program: raw yuv420p frames down a pipe at a
// constant frame rate, H.264 in MP4 (index at the front) or VP9 in WebM, with
// BT.709 colour tags.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace record {

class VideoEncoder {
 public:
  enum class Format { kMp4, kWebm };

  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder() { Abort(); }

  // Starts ffmpeg writing to path (never read as an option or a protocol).
  bool Start(const std::string& path, Format format, int width, int height, int fps,
             std::string& error);
  // One frame of width × height × 3 / 2 bytes. False at the first frame ffmpeg
  // does not take, with its own last error line; nothing is written after that.
  bool Write(const std::uint8_t* data, std::size_t size, std::string& error);
  // Ends the stream and waits for ffmpeg to finish the file.
  bool Finish(std::string& error);
  // Ends ffmpeg at once; what it wrote is the caller's to remove.
  void Abort();

 private:
  bool Ended(std::string& error);  // waits for ffmpeg; false with its reason
  std::string LastErrorLine();

  pid_t pid_ = -1;
  int pipe_ = -1;
  std::FILE* errors_ = nullptr;  // ffmpeg's standard error, kept for the message
};

}  // namespace record
