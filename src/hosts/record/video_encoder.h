// Video through the ffmpeg program: raw yuv420p frames down a pipe at a
// constant frame rate, H.264 in MP4 (index at the front) or VP9 in WebM, with
// BT.709 colour tags.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
  // Where the next new frame goes: width × height × 3 / 2 bytes of yuv420p.
  std::uint8_t* NewFrame();
  // Sends the newest frame (once more, for a screen that has not changed).
  // False at the first frame ffmpeg does not take, with its own last error
  // line; nothing is sent after that.
  bool WriteFrame(std::string& error);
  // Ends the stream and waits for ffmpeg to finish the file.
  bool Finish(std::string& error);
  // Ends ffmpeg at once; what it wrote is the caller's to remove.
  void Abort();

 private:
  bool Ended(std::string& error);  // waits for ffmpeg; false with its reason
  std::string LastErrorLine();

  bool Send(const std::uint8_t* data, std::size_t size, std::string& error);

  // The frames are lent to the pipe rather than copied into it, so a buffer
  // is filled again only after two others have passed through the pipe, which
  // holds less than one frame.
  struct FreeBuffer {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::array<std::unique_ptr<std::uint8_t, FreeBuffer>, 3> frames_;
  std::size_t newest_ = 0;
  std::size_t frame_bytes_ = 0;
  bool lend_ = true;  // vmsplice works; else plain writes

  pid_t pid_ = -1;
  int pipe_ = -1;
  std::FILE* errors_ = nullptr;  // ffmpeg's standard error, kept for the message
};

}  // namespace record
