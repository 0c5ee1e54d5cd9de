// The page's video sink: each new picture of the frame grid, as the desktop's
// videos take it (BT.709 yuv420p at the canvas size, scaled nearest-neighbour),
// handed to the worker, which waits for its encoder before it takes the next.
// A picture that stays is handed once: the worker gives it its duration.
#include "frame_sink.h"

#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/record/grid_sink.h"
#include "hosts/record/scaling.h"

namespace hosts {
namespace {

// Module.onCover(pixels, palette, width, height), awaited, before the first
// frame when the video opens on a poster: the lit card at the screen's own
// size, its indices and its 256 colours (0x00RRGGBB), for an MP4's cover.
EM_ASYNC_JS(int, HandCover,
            (const std::uint8_t* pixels, const std::uint32_t* palette, int width, int height),
            { return (await Module['onCover'](pixels, palette, width, height)) ? 1 : 0; });
// Module.onFrame(yuv, width, height, index), awaited: the pixels are only
// the worker's until it returns.
EM_ASYNC_JS(int, HandFrame, (const std::uint8_t* yuv, int width, int height, double index),
            { return (await Module['onFrame'](yuv, width, height, index)) ? 1 : 0; });
// Module.onVideoEnd(frames), awaited: the grid's length, where the last picture ends.
EM_ASYNC_JS(int, HandEnd, (double frames),
            { return (await Module['onVideoEnd'](frames)) ? 1 : 0; });

// Whether two screens show the same colours at every pixel: a palette entry
// no pixel uses may change without changing the picture.
bool LookAlike(const record::IndexedFrame& a, const record::IndexedFrame& b) {
  if (a == b) return true;
  if (a.width != b.width || a.height != b.height) return false;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (a.palette[a.pixels[i]] != b.palette[b.pixels[i]]) return false;
  }
  return true;
}

class FrameSink : public record::GridSink {
 public:
  explicit FrameSink(const record::SinkSettings& settings)
      : GridSink(settings.fps), settings_(settings) {}

  bool Finish(record::Screen& screen, std::uint64_t, std::string& error) override {
    if (!TakeFirst(screen, error)) return false;
    return Handed(HandEnd(static_cast<double>(frames())), error);
  }

 private:
  static bool Handed(int taken, std::string& error) {
    if (taken == 0) error = "the video's encoder failed";
    return taken != 0;
  }

  bool Next(record::Screen& screen, std::string& error) override {
    const record::IndexedFrame& native = screen.Get();
    const std::uint64_t frame = frames();
    if (frame == 0 && settings_.poster) {
      const record::IndexedFrame& poster = *settings_.poster;
      if (!Handed(
              HandCover(poster.pixels.data(), poster.palette.data(), poster.width, poster.height),
              error)) {
        return false;
      }
    }
    if (frame == 0 || !LookAlike(native, handed_)) {
      const int width = settings_.width, height = settings_.height;
      yuv_.resize(record::Yuv420Scaler::FrameBytes(width, height));
      scaler_.Scale(native, width, height, yuv_.data());
      handed_ = native;
      if (!Handed(HandFrame(yuv_.data(), width, height, static_cast<double>(frame)), error)) {
        return false;
      }
    }
    return true;
  }

  record::SinkSettings settings_;
  record::Yuv420Scaler scaler_;
  std::vector<std::uint8_t> yuv_;
  record::IndexedFrame handed_;  // the screen the newest handed frame shows
};

}  // namespace

std::unique_ptr<record::Sink> MakeFrameSink(const record::SinkSettings& settings, std::string&) {
  return std::make_unique<FrameSink>(settings);
}

}  // namespace hosts
