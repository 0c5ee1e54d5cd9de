// The video sink, and the YUV frames it sends.
#include "video_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "assets/write_failure.h"
#include "grid_sink.h"
#include "parallel_video.h"
#include "png_file.h"
#include "scaling.h"

namespace record {
namespace {

class VideoSink : public GridSink {
 public:
  VideoSink(const SinkSettings& settings, VideoEncoder::Format format)
      : GridSink(settings.fps), settings_(settings), format_(format) {}

  bool Finish(Screen& screen, std::uint64_t, std::string& error) override {
    if (!TakeFirst(screen, error)) return false;
    // The last screen is on view up to the end; the frame grid covers it.
    // (A first play has no encoder running: this ends nothing.)
    std::string reason;
    if (!video_.Finish(reason)) return Fail(reason, error);
    return true;
  }

  bool PlaysAgain() const override { return true; }

  // The video of the frames the first play counted: in one ffmpeg, or in
  // parts side by side when it is long and there are cores for them.
  bool Encode(const PlayAgain& play_again, std::string& error) override {
    const std::uint64_t total = frames();
    const EncodeStretch stretch = [&](const std::string& path, const VideoEncoder::Settings& video,
                                      std::uint64_t begin, std::uint64_t end,
                                      const std::function<void()>& sent, bool progress) {
      VideoSink part(settings_, format_);
      return part.EncodeSlice(path, video, begin, end, total, sent, play_again, progress);
    };
    settings_.output->RemoveLeftScratch();
    // The cover, the lit card at the screen's own size, in a scratch PNG file.
    StagedOutput cover(settings_.output->program());
    if (settings_.poster && format_ == VideoEncoder::Format::kMp4) {
      std::string reason;
      if (!cover.PrepareScratch(*settings_.output, "cover", error)) return false;
      if (!WriteIndexedPng(cover.path(), *settings_.poster, reason)) {
        return Fail(reason, error);
      }
    }
    const int parts = PartCount(*settings_.output, total);
    if (parts > 1) {
      error = EncodeInParts(settings_, format_, parts, total, changes_, stretch, cover.path());
    } else {
      VideoEncoder::Settings whole;
      whole.cover = cover.path();
      error = stretch(settings_.output->path(), whole, 0, total, nullptr, settings_.progress);
      if (settings_.progress) std::fprintf(stderr, "\n");
    }
    return error.empty();
  }

 private:
  bool Stopped() const override { return settings_.stop_signal() != 0; }

  // The video cannot be written, for `reason`; none when ffmpeg was ended by a stop.
  bool Fail(const std::string& reason, std::string& error) const {
    if (!reason.empty() || !Stopped()) {
      error = assets::CannotWrite(settings_.output->target(), reason);
    }
    return false;
  }

  // A replay's work: plays the show and sends frames [begin, end) of its frame
  // grid to ffmpeg writing path, between its lead and tail frames. The
  // first play counted `total` frames; a replay that finds another count has
  // not played the same show.
  std::string EncodeSlice(const std::string& path, VideoEncoder::Settings video,
                          std::uint64_t begin, std::uint64_t end, std::uint64_t total,
                          const std::function<void()>& sent, const PlayAgain& play_again,
                          bool progress) {
    counting_ = false;
    slice_begin_ = begin - video.lead;
    slice_end_ = end + video.tail;
    report_from_ = begin;
    report_to_ = end;
    sent_ = sent;
    video.format = format_;
    video.width = settings_.width;
    video.height = settings_.height;
    video.fps = settings_.fps;
    video.stopped = [this] { return Stopped(); };
    video.shown_as = settings_.output->target();
    // A part goes to a scratch file; the whole video alone may be a stream.
    video.stream = video.piece == VideoEncoder::Piece::kWhole && settings_.output->direct();
    video_settings_ = video;
    std::string error, reason;
    if (!video_.Start(path, video, reason)) {
      Fail(reason, error);
      return error;
    }
    error = play_again(*this, progress);
    if (!Stopped() && error.empty() && frames() != total) {
      Fail("the show played differently the second time (" + std::to_string(frames()) +
               " frames, not " + std::to_string(total) + ")",
           error);
    }
    if (Stopped() || !error.empty()) video_.Abort();
    return error;
  }

  // Whether the next frame is this play's to send (a first play only counts them).
  bool InSlice() const { return frames() >= slice_begin_ && frames() < slice_end_; }

  bool Next(Screen& screen, std::string& error) override {
    if (!InSlice()) {
      if (counting_) CountSent(screen);
      return true;
    }
    const std::uint64_t frame = frames();
    // A frame is sent when the screen has changed, where a keyframe falls, and
    // last, which holds the screen to the video's end.
    const std::uint64_t at = frame - slice_begin_;
    bool send = VideoEncoder::KeyframeAt(video_settings_, at) || frame + 1 == slice_end_;
    const IndexedFrame& native = screen.Get();
    if (!has_packet_ || !(native == packed_native_)) {
      scaler_.Scale(native, settings_.width, settings_.height, video_.NewFrame());
      packed_native_ = native;
      has_packet_ = true;
      send = true;
    }
    std::string reason;
    if (send && !video_.WriteFrame(at, reason)) {
      if (reason.empty() && !Stopped()) reason = "ffmpeg stopped taking frames";
      return Fail(reason, error);
    }
    if (sent_ && frame >= report_from_ && frame < report_to_) sent_();
    return true;
  }

  // The first play notes the frames at which the screen is read out anew,
  // which the encoding will send: its work.
  void CountSent(Screen& screen) {
    screen.Get();
    const std::uint64_t readout = screen.readouts();
    if (frames() == 0 || readout != counted_readout_) changes_.push_back(frames());
    counted_readout_ = readout;
  }

  SinkSettings settings_;
  VideoEncoder::Format format_;
  VideoEncoder video_;
  VideoEncoder::Settings video_settings_;  // what this play's encoder was started with
  // The frames this play sends: none in a first play, which counts them.
  std::uint64_t slice_begin_ = 0, slice_end_ = 0;
  // The part itself, after its lead and before its tail.
  std::uint64_t report_from_ = 0, report_to_ = 0;
  std::function<void()> sent_;  // told of each frame from report_from_ on
  IndexedFrame packed_native_;  // the screen the newest packed frame shows
  bool has_packet_ = false;
  Yuv420Scaler scaler_;
  bool counting_ = true;  // the first play, which only counts
  std::vector<std::uint64_t> changes_;
  std::uint64_t counted_readout_ = 0;
};

}  // namespace

std::unique_ptr<Sink> MakeVideoSink(const SinkSettings& settings, VideoEncoder::Format format,
                                    std::string& error) {
  const StagedOutput& output = *settings.output;
  if (output.direct()) {
    // A FIFO, a socket's peer or a device takes the bytes in order, once: an
    // MP4's index is written after its frames and must be moved before them.
    if (format == VideoEncoder::Format::kMp4) {
      error = assets::CannotWrite(output.target(),
                                  "an MP4 needs a file that can be sought; name a file, or use "
                                  ".webm to stream");
      return nullptr;
    }
    const int fd = open(output.path().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool terminal = fd >= 0 && isatty(fd);
    if (fd >= 0) close(fd);
    if (terminal) {
      error = assets::CannotWrite(output.target(),
                                  "it is a terminal, which shows text, not a video; name a file, "
                                  "or pipe the video to a program");
      return nullptr;
    }
  }
  return std::make_unique<VideoSink>(settings, format);
}

}  // namespace record
