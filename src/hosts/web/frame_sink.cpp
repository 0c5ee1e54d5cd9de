// The page's video sink: at each step of the frame grid, the canvas (scaled
// nearest-neighbour as the desktop's videos are) as 0xXXRRGGBB pixels, handed
// to the worker, which waits for its encoder before it takes the next.
#include "frame_sink.h"

#include <emscripten.h>

#include <cstdint>
#include <vector>

namespace hosts {
namespace {

// Module.onFrame(pixels, width, height, index), awaited: the pixels are only
// the worker's until it returns.
EM_ASYNC_JS(int, HandFrame, (const std::uint32_t* pixels, int width, int height, double index),
            { return (await Module['onFrame'](pixels, width, height, index)) ? 1 : 0; });

class FrameSink : public record::Sink {
 public:
  explicit FrameSink(const record::SinkSettings& settings) : settings_(settings) {}

  bool Frame(record::Screen& screen, std::uint64_t, std::uint64_t to_ms,
             std::string& error) override {
    while (FrameTime(frames_) < to_ms) {
      if (!Next(screen, error)) return false;
    }
    return true;
  }

  bool Finish(record::Screen& screen, std::uint64_t, std::string& error) override {
    return frames_ != 0 || Next(screen, error);
  }

  std::uint64_t frames() const override { return frames_; }

 private:
  std::uint64_t FrameTime(std::uint64_t frame) const {
    return frame * 1000 / static_cast<std::uint64_t>(settings_.fps);
  }

  bool Next(record::Screen& screen, std::string& error) {
    const record::IndexedFrame& native = screen.Get();
    if (made_at_ != screen.readouts()) {
      record::ScaleTo(native, settings_.width, settings_.height, scaled_);
      pixels_.resize(scaled_.pixels.size());
      for (std::size_t i = 0; i < pixels_.size(); ++i) {
        pixels_[i] = scaled_.palette[scaled_.pixels[i]];
      }
      made_at_ = screen.readouts();
    }
    if (HandFrame(pixels_.data(), scaled_.width, scaled_.height, static_cast<double>(frames_)) ==
        0) {
      error = "the video's encoder failed";
      return false;
    }
    ++frames_;
    return true;
  }

  record::SinkSettings settings_;
  record::IndexedFrame scaled_;
  std::vector<std::uint32_t> pixels_;
  std::uint64_t made_at_ = UINT64_MAX;  // the screen's read-out pixels_ shows
  std::uint64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<record::Sink> MakeFrameSink(const record::SinkSettings& settings, std::string&) {
  return std::make_unique<FrameSink>(settings);
}

}  // namespace hosts
