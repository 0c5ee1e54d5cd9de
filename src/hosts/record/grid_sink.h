// A sink whose output is a grid of frames at a fixed rate: frame k shows the
// screen as it stands at k·1000/fps ms (rounded down), and a show that ends
// before its first frame has the screen it ended on as that one frame. The
// video's and the PNG frames' sinks, the desktop's and the page's, are such.
#pragma once

#include <cstdint>
#include <string>

#include "sink.h"

namespace record {

class GridSink : public Sink {
 public:
  bool Frame(Screen& screen, std::uint64_t, std::uint64_t to_ms, std::string& error) override {
    while (!Stopped() && frames_ * 1000 / fps_ < to_ms) {
      if (!Take(screen, error)) return false;
    }
    return true;
  }

  std::uint64_t frames() const override { return frames_; }

 protected:
  explicit GridSink(int fps) : fps_(static_cast<std::uint64_t>(fps)) {}

  // Takes the screen as frame frames(), the next of the grid; false with
  // `error` saying why.
  virtual bool Next(Screen& screen, std::string& error) = 0;
  // Whether the recording is to stop: no frame is taken after.
  virtual bool Stopped() const { return false; }

  // At the show's end: its one frame, if the grid has none yet.
  bool TakeFirst(Screen& screen, std::string& error) { return frames_ > 0 || Take(screen, error); }

 private:
  bool Take(Screen& screen, std::string& error) {
    if (!Next(screen, error)) return false;
    ++frames_;
    return true;
  }

  std::uint64_t fps_;
  std::uint64_t frames_ = 0;
};

}  // namespace record
