// The recorder's run: the show on a virtual host, sampled as the clock moves.
#include "recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "capture.h"
#include "gif_writer.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/show_sequence.h"
#include "trace.h"

namespace record {
namespace {

// The show without a key press, for the progress bar.
constexpr std::uint64_t kShowLengthMs = 111'620;
// GIF frames sit on this grid; every delay is then whole centiseconds.
constexpr std::uint64_t kGifGridMs = 20;

enum class Kind { kNone, kGif, kVideo, kPngFolder };

Kind KindOf(const std::string& output) {
  if (output.empty()) return Kind::kNone;
  const std::string ext = std::filesystem::path(output).extension().string();
  if (ext == ".gif" || ext == ".GIF") return Kind::kGif;
  if (ext == ".mp4" || ext == ".webm" || ext == ".MP4" || ext == ".WEBM") return Kind::kVideo;
  return Kind::kPngFolder;
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path dir(std::string(rest.substr(0, colon)));
    if (access((dir / program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

struct PipeCloser {
  void operator()(std::FILE* f) const { pclose(f); }
};

class Session {
 public:
  explicit Session(const Options& options) : options_(options), kind_(KindOf(options.output)) {
    const int scale = options.scale > 0 ? options.scale : (kind_ == Kind::kVideo ? 2 : 1);
    canvas_width_ = 640 * scale;
    canvas_height_ = 480 * scale;
  }

  Outcome Run() {
    Outcome outcome;
    if (!OpenOutput(outcome.error)) return outcome;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> trace_file(nullptr, &std::fclose);
    std::unique_ptr<TraceWriter> trace;
    platform::Machine machine(host_, "/", options_.dir);
    if (!options_.trace.empty()) {
      trace_file.reset(std::fopen(options_.trace.c_str(), "w"));
      if (!trace_file) {
        outcome.error = "cannot write " + options_.trace;
        return outcome;
      }
      trace = std::make_unique<TraceWriter>(trace_file.get(), host_);
      machine.observer = trace.get();
    }
    for (const std::uint64_t at : options_.keys_ms) host_.ScheduleKey(at);
    for (const std::string& answer : options_.answers) host_.AddAnswer(answer);
    if (options_.until_ms) host_.EndAt(*options_.until_ms, 0);
    machine_ = &machine;
    host_.on_advance = [this](std::uint64_t from, std::uint64_t to) { Advance(from, to); };

    outcome.exit_code = platform::RunProgram(machine, show::ShowSequence);
    outcome.end_ms = host_.NowMs();
    if (options_.progress) std::fprintf(stderr, "\n");
    // Snapshots asked for past the end show the screen as the program left it.
    for (const auto& [at, path] : options_.snapshots) {
      if (at >= outcome.end_ms) Snapshot(path);
    }
    FinishOutput(outcome.end_ms);
    outcome.frames = frames_;
    if (outcome.error.empty()) outcome.error = error_;
    return outcome;
  }

 private:
  bool OpenOutput(std::string& error) {
    switch (kind_) {
      case Kind::kNone: return true;
      case Kind::kGif: return gif_.Open(options_.output, canvas_width_, canvas_height_, error);
      case Kind::kPngFolder: {
        std::error_code ec;
        std::filesystem::create_directories(options_.output, ec);
        if (ec) error = "cannot make the folder " + options_.output;
        return !ec;
      }
      case Kind::kVideo: {
        if (!OnPath("ffmpeg")) {
          error = "ffmpeg is not installed (on Debian: apt-get install ffmpeg)";
          return false;
        }
        const bool webm = std::filesystem::path(options_.output).extension() == ".webm";
        const std::string codec = webm ? "-c:v libvpx-vp9 -b:v 0 -crf 32 -row-mt 1"
                                       : "-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p";
        std::string quoted = "'";
        for (const char c : options_.output) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        const std::string command = "ffmpeg -hide_banner -loglevel error -y -f rawvideo "
                                    "-pix_fmt rgb24 -s " + std::to_string(canvas_width_) + "x" +
                                    std::to_string(canvas_height_) + " -r " +
                                    std::to_string(options_.fps) + " -i - " + codec + " " + quoted;
        std::signal(SIGPIPE, SIG_IGN);
        video_.reset(popen(command.c_str(), "w"));
        if (!video_) error = "cannot start ffmpeg";
        return video_ != nullptr;
      }
    }
    return true;
  }

  void Advance(std::uint64_t from, std::uint64_t to) {
    bool captured = false;
    auto capture = [&] {
      if (captured) return;
      Capture(machine_->video, native_);
      ScaleTo(native_, canvas_width_, canvas_height_, scaled_);
      captured = true;
    };
    for (const auto& [at, path] : options_.snapshots) {
      if (at >= from && at < to) Snapshot(path);
    }
    if (!error_.empty()) return;
    if (kind_ == Kind::kGif || kind_ == Kind::kPngFolder) {
      const std::uint64_t first = (from + kGifGridMs - 1) / kGifGridMs * kGifGridMs;
      if (first < to) {
        capture();
        if (kind_ == Kind::kGif) {
          frames_ = gif_.frames_written();
          if (!gif_.Add(scaled_, first, error_)) return;
        } else if (!(has_png_ && scaled_ == last_png_)) {
          char name[32];
          std::snprintf(name, sizeof name, "%08" PRIu64 ".png", first);
          if (!WriteIndexedPng((std::filesystem::path(options_.output) / name).string(), scaled_,
                               error_)) {
            return;
          }
          last_png_ = scaled_;
          has_png_ = true;
          ++frames_;
        }
      }
    } else if (kind_ == Kind::kVideo) {
      // Frame k is shown at k·1000/fps ms.
      const auto fps = static_cast<std::uint64_t>(options_.fps);
      for (;; ++video_frame_) {
        const std::uint64_t at = video_frame_ * 1000 / fps;
        if (at >= to) break;
        capture();
        WriteVideoFrame();
      }
    }
    if (options_.progress && to / 1000 != from / 1000) ShowProgress(to);
  }

  void WriteVideoFrame() {
    rgb_.resize(scaled_.pixels.size() * 3);
    for (std::size_t i = 0; i < scaled_.pixels.size(); ++i) {
      const std::uint32_t c = scaled_.palette[scaled_.pixels[i]];
      rgb_[i * 3] = static_cast<std::uint8_t>(c >> 16);
      rgb_[i * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
      rgb_[i * 3 + 2] = static_cast<std::uint8_t>(c);
    }
    if (std::fwrite(rgb_.data(), 1, rgb_.size(), video_.get()) != rgb_.size()) {
      error_ = "ffmpeg stopped taking frames";
      video_.reset();
      kind_ = Kind::kNone;
      return;
    }
    ++frames_;
  }

  void Snapshot(const std::string& path) {
    std::string error;
    bool ok = true;
    if (machine_->video.mode().text) {
      platform::RgbFrame rgb;
      machine_->video.Render(rgb);
      ok = WriteRgbPng(path, rgb, error);
    } else {
      IndexedFrame frame;
      Capture(machine_->video, frame);
      ok = WriteIndexedPng(path, frame, error);
    }
    if (!ok && error_.empty()) error_ = error;
  }

  void ShowProgress(std::uint64_t now_ms) {
    const std::uint64_t total = options_.until_ms ? *options_.until_ms : kShowLengthMs;
    const int percent = static_cast<int>(std::min<std::uint64_t>(100, now_ms * 100 / total));
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %6.1f s", filled, "==============================",
                 30 - filled, "", percent, static_cast<double>(now_ms) / 1000.0);
  }

  void FinishOutput(std::uint64_t end_ms) {
    if (kind_ == Kind::kGif) {
      if (!gif_.Finish(end_ms, error_)) return;
      frames_ = gif_.frames_written();
    } else if (kind_ == Kind::kVideo && video_) {
      const int status = pclose(video_.release());
      if (status != 0 && error_.empty()) error_ = "ffmpeg could not write " + options_.output;
    }
  }

  const Options& options_;
  Kind kind_;
  int canvas_width_ = 640;
  int canvas_height_ = 480;
  platform::VirtualHost host_;
  platform::Machine* machine_ = nullptr;
  GifWriter gif_;
  std::unique_ptr<std::FILE, PipeCloser> video_;
  std::uint64_t video_frame_ = 0;
  IndexedFrame native_, scaled_, last_png_;
  bool has_png_ = false;
  std::vector<std::uint8_t> rgb_;
  std::uint64_t frames_ = 0;
  std::string error_;
};

}  // namespace

Outcome Record(const Options& options) { return Session(options).Run(); }

}  // namespace record
