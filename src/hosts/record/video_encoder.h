// Video through the ffmpeg program: raw yuv420p frames down a pipe, each sent
// once with the time it is first shown on the frame grid, H.264 in MP4 (index
// at the front) or VP9 in WebM, with BT.709 colour tags; or parts of one,
// encoded side by side and joined.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h264_settings.h"
#include "video_shape.h"

namespace record {

class VideoEncoder {
 public:
  enum class Format { kMp4, kWebm };

  // The MP4's longest keyframe gap, the one the parts are cut on.
  static constexpr int kLongestKeyframeGapS = h264::kLongestKeyframeGapS;
  // VP9 in real time mode loses quality over a long run of frames (its worst
  // frame 36.9 dB at 10 s, 40.4 dB at 5 s): the WebM keeps a keyframe every 5 s.
  static constexpr int kWebmKeyframeGapS = 5;

  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder() { Abort(); }

  // What Start writes: a whole video, or a part of one for Join, which moves
  // no index to the front and whose ffmpeg stays in the caller's process
  // group, so that ending that group ends it too.
  enum class Piece { kWhole, kPart };

  struct Settings {
    Format format = Format::kMp4;
    Piece piece = Piece::kWhole;
    int width = kVideoWidth, height = kVideoHeight, fps = kVideoFps;
    // A part may begin with frames that the join leaves out: they warm the
    // encoder's rate control up, so that the part's first keyframe (forced
    // where the lead ends) comes out as a keyframe in mid-stream would.
    std::uint64_t lead = 0;
    // And it may end with frames past its own, which the join leaves out
    // too: the encoder spends fewer bits on the frames nothing after them
    // refers to, so without them the part's last frame would come out worse.
    std::uint64_t tail = 0;
    int threads = 0;  // the encoder's threads; 0: as many as suit one encoder alone
    // The path is a FIFO, a socket's peer or a device that takes the video as
    // a stream: opened here and handed to ffmpeg, with no index to move.
    bool stream = false;
    // A PNG file a whole MP4 carries as its cover (an attached picture, which
    // players and file managers show); empty: none.
    std::string cover;
    // The output as the user named it, for ffmpeg's words about the path.
    std::string shown_as;
    // Whether the recording is to stop: a wait for ffmpeg or the pipe then ends.
    std::function<bool()> stopped;
  };

  // Every `error` is the reason alone (ffmpeg's own last line, say): the
  // caller's message names the video as the user did, not a temporary.

  // Starts ffmpeg writing to path (never read as an option or a protocol).
  bool Start(const std::string& path, const Settings& settings, std::string& error);
  // Where the next new frame goes: width × height × 3 / 2 bytes of yuv420p.
  std::uint8_t* NewFrame();
  // Sends the newest frame as frame `at` of the grid (counted from this
  // video's first), shown until the next one sent. False at the first frame
  // ffmpeg does not take, with its own last error line; nothing is sent after that.
  bool WriteFrame(std::uint64_t at, std::string& error);
  // The frames that are sent even when the screen has not changed: a
  // keyframe falls on each, so that the keyframes and the parts' cuts are
  // where they are without a still screen in between.
  static bool KeyframeAt(const Settings& settings, std::uint64_t at);
  // Ends the stream and waits for ffmpeg to finish the file.
  bool Finish(std::string& error);
  // Ends ffmpeg at once; what it wrote is the caller's to remove.
  void Abort();

  struct Part {
    std::string path;
    std::uint64_t lead_ms = 0;  // the lead's length, left out
    // The part's length after the lead in whole milliseconds, where its
    // tail is cut off; 0 for the last, which has none, and whose length
    // nothing follows.
    std::uint64_t ms = 0;
  };
  // Joins parts, in order, into one whole video at path (in settings.format)
  // without encoding them again; the list of parts for ffmpeg goes into
  // list_path.
  bool Join(const std::vector<Part>& parts, const std::string& list_path, const std::string& path,
            const Settings& settings, std::string& error);

 private:
  // Spawns ffmpeg with args, its standard input from stdin_fd and its
  // standard output to stdout_fd (-1: nothing).
  bool Spawn(const std::vector<std::string>& args, int stdin_fd, int stdout_fd, bool own_group,
             std::string& error);
  bool Ended(std::string& error);  // waits for ffmpeg; false with its reason
  std::string LastErrorLine();

  // Lent (vmsplice) when `lend` and the pipe allows, else copied.
  bool Send(const std::uint8_t* data, std::size_t size, bool lend, std::string& error);
  bool Stopped() const { return stopped_ && stopped_(); }

  std::function<bool()> stopped_;
  std::string path_, shown_as_;  // ffmpeg's output, and how messages name it

  // The frames are lent to the pipe rather than copied into it, so a buffer
  // is filled again only after two others have passed through the pipe, which
  // holds less than one frame.
  struct FreeBuffer {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::array<std::unique_ptr<std::uint8_t, FreeBuffer>, 3> frames_;
  std::size_t newest_ = 0;
  std::size_t frame_bytes_ = 0;
  int fps_ = kVideoFps;
  bool lend_ = true;  // vmsplice works; else plain writes

  pid_t pid_ = -1;
  int pipe_ = -1;
  std::FILE* errors_ = nullptr;  // ffmpeg's standard error, kept for the message
};

// Where execvp would find `program` on PATH, skipping folders that cannot be
// searched; empty, with why in `error`, when it is not there or cannot run.
std::string FindProgram(const std::string& program, std::string& error);

}  // namespace record
