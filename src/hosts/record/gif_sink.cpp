// The GIF sink.
#include "gif_sink.h"

#include "gif_writer.h"

namespace record {
namespace {

// GIF frames sit on this grid; every delay is then whole centiseconds.
constexpr std::uint64_t kGridMs = 20;

// Settings are copied in, Open must succeed before frames come, and Finish fills the count that
// frames() returns.
class GifSink : public Sink {
 public:
  explicit GifSink(const SinkSettings& settings) : settings_(settings) {}

  bool Open(std::string& error) {
    gif_.StopWhen([this] { return settings_.stop_signal && settings_.stop_signal() != 0; });
    const StagedOutput& output = *settings_.output;
    gif_.set_loop(settings_.loop);
    if (settings_.gif_share) gif_.set_share(*settings_.gif_share);
    return gif_.Open(output.path(), settings_.width, settings_.height, error, output.target());
  }

  bool Frame(Screen& screen, std::uint64_t from_ms, std::uint64_t to_ms,
             std::string& error) override {
    // The start is rounded up to the grid, and a screen gone by then is dropped: 30 to 45 ms is
    // drawn at 40, while 41 to 59 rounds to 60 and leaves no frame.
    const std::uint64_t first = (from_ms + kGridMs - 1) / kGridMs * kGridMs;
    if (first >= to_ms) return true;
    added_ = true;
    // This share codes neither this frame nor the one after it, so the scaling is spared.
    if (!gif_.WantsNext()) {
      gif_.Skip();
      return true;
    }
    Scale(screen);
    return gif_.Add(scaled_, first, error);
  }

  bool Finish(Screen& screen, std::uint64_t end_ms, std::string& error) override {
    // No screen met a grid point, so the last one is added at the end and the GIF still has an
    // image.
    if (!added_) {
      Scale(screen);
      if (!gif_.Add(scaled_, end_ms, error)) return false;
    }
    if (!gif_.Finish(end_ms, error)) return false;
    frames_ = gif_.frames_written();
    return true;
  }

  std::uint64_t frames() const override { return frames_; }

 private:
  void Scale(Screen& screen) {
    const IndexedFrame& native = screen.Get();
    if (scaled_at_ == screen.readouts()) return;
    ScaleTo(native, settings_.width, settings_.height, scaled_);
    scaled_at_ = screen.readouts();
  }

  SinkSettings settings_;
  GifWriter gif_;
  IndexedFrame scaled_;
  // The start value stands for no read-out yet, so the first screen is scaled.
  std::uint64_t scaled_at_ = UINT64_MAX;  // the screen's read-out scaled_ shows
  bool added_ = false;
  std::uint64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<Sink> MakeGifSink(const SinkSettings& settings, std::string& error) {
  auto sink = std::make_unique<GifSink>(settings);
  if (!sink->Open(error)) return nullptr;
  return sink;
}

}  // namespace record
