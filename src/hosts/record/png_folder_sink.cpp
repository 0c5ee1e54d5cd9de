// The PNG frames sink.
#include "png_folder_sink.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "assets/write_failure.h"
#include "grid_sink.h"
#include "png_file.h"

namespace record {
namespace {

// File k (from 1) shows the screen at (k - 1)·1000/fps ms.
class PngFolderSink : public GridSink {
 public:
  explicit PngFolderSink(const SinkSettings& settings)
      : GridSink(settings.fps), settings_(settings) {}

  bool Finish(Screen& screen, std::uint64_t, std::string& error) override {
    return TakeFirst(screen, error);
  }

 private:
  bool Next(Screen& screen, std::string& error) override { return Write(screen.Get(), error); }
  bool Stopped() const override { return settings_.stop_signal() != 0; }

  bool Write(const IndexedFrame& native, std::string& error) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06" PRIu64 ".png", frames() + 1);
    const std::string path = (std::filesystem::path(settings_.output->path()) / name).string();
    // A frame like the one before is the same file under a second name.
    if (has_png_ && native == png_native_ && link(last_path_.c_str(), path.c_str()) == 0) {
      last_path_ = path;
      return true;
    }
    ScaleTo(native, settings_.width, settings_.height, scaled_);
    std::string reason;
    if (!WriteIndexedPng(path, scaled_, reason)) {
      // Named as it would stand in the user's folder, not in the temporary one.
      error = assets::CannotWrite(
          (std::filesystem::path(settings_.output->target()) / name).string(), reason);
      return false;
    }
    png_native_ = native;
    has_png_ = true;
    last_path_ = path;
    return true;
  }

  SinkSettings settings_;
  IndexedFrame png_native_, scaled_;  // the screen the last file was written from
  bool has_png_ = false;
  std::string last_path_;
};

}  // namespace

std::unique_ptr<Sink> MakePngFolderSink(const SinkSettings& settings, std::string&) {
  return std::make_unique<PngFolderSink>(settings);
}

}  // namespace record
