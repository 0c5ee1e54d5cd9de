// The recorder's run: the show on a virtual host, sampled as the clock moves.
#include "recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// Frames that repeat the one before are not encoded again (the show holds
// still for up to a second at a time), but at least every fifth is, so that
// the video keeps its full length.
constexpr const char* kDropRepeats = "mpdecimate=hi=0:lo=0:frac=0:max=5";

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
    const int scale = options.scale > 0 ? options.scale : 1;
    canvas_width_ = 640 * scale;
    canvas_height_ = 480 * scale;
  }

  Outcome Run() {
    Outcome outcome;
    if (!OpenOutput(outcome.error)) return outcome;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> trace_file(nullptr, &std::fclose);
    std::unique_ptr<TraceWriter> trace;
    platform::Machine machine(host_, "/", options_.dir);
    if (!options_.lent_driver.empty()) {
      machine.files.LendToStartDirectory("SVGA256.BGI", options_.lent_driver);
    }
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
      case Kind::kNone:
        return true;
      case Kind::kGif:
        return gif_.Open(options_.output, canvas_width_, canvas_height_, error);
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
        const std::string codec =
            webm ? "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 0 -crf 32 -row-mt 1"
                 : "-c:v libx264 -preset veryfast -tune animation -crf 20 -pix_fmt yuv420p";
        std::string quoted = "'";
        for (const char c : options_.output)
          quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        // Frames go in as 640×480 yuv420p, and ffmpeg upscales them without smoothing.
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
            std::to_string(video_width_) + "x" + std::to_string(video_height_) + " -r " +
            std::to_string(options_.fps) + " -i - -vf " + kDropRepeats +
            ",scale=" + std::to_string(canvas_width_) + ":" + std::to_string(canvas_height_) +
            ":flags=neighbor -vsync vfr " + codec + " " + quoted;
        std::signal(SIGPIPE, SIG_IGN);
        pipe_.reset(popen(command.c_str(), "w"));
        if (!pipe_) error = "cannot start ffmpeg";
        // A wide pipe lets the show run ahead of the encoder instead of in lockstep.
        if (pipe_) fcntl(fileno(pipe_.get()), F_SETPIPE_SZ, 1 << 20);
        return pipe_ != nullptr;
      }
    }
    return true;
  }

  void Advance(std::uint64_t from, std::uint64_t to) {
    bool captured = false;
    auto capture = [&] {
      if (captured) return;
      machine_->video.ScanOut(native_);
      if (kind_ == Kind::kVideo) {
        PackVideoFrame();
      } else {
        ScaleTo(native_, canvas_width_, canvas_height_, scaled_);
      }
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

  // One yuv420p frame (BT.601, limited range), converted here once per change
  // of the screen rather than by ffmpeg for every frame it is sent.
  void PackVideoFrame() {
    ScaleTo(native_, video_width_, video_height_, video_);
    std::array<std::uint8_t, 256> y_of{}, u_of{}, v_of{};
    for (std::size_t i = 0; i < 256; ++i) {
      const double r = (video_.palette[i] >> 16) & 0xFF, g = (video_.palette[i] >> 8) & 0xFF,
                   b = video_.palette[i] & 0xFF;
      y_of[i] = static_cast<std::uint8_t>(16.5 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
      u_of[i] = static_cast<std::uint8_t>(128.5 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
      v_of[i] = static_cast<std::uint8_t>(128.5 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
    }
    const std::size_t w = static_cast<std::size_t>(video_width_);
    const std::size_t h = static_cast<std::size_t>(video_height_);
    packet_.resize(w * h * 3 / 2);
    std::uint8_t* y_plane = packet_.data();
    std::uint8_t* u_plane = y_plane + w * h;
    std::uint8_t* v_plane = u_plane + w * h / 4;
    for (std::size_t i = 0; i < w * h; ++i) y_plane[i] = y_of[video_.pixels[i]];
    for (std::size_t y = 0; y < h / 2; ++y) {
      for (std::size_t x = 0; x < w / 2; ++x) {
        const std::uint8_t index = video_.pixels[y * 2 * w + x * 2];
        u_plane[y * (w / 2) + x] = u_of[index];
        v_plane[y * (w / 2) + x] = v_of[index];
      }
    }
  }

  void WriteVideoFrame() {
    if (std::fwrite(packet_.data(), 1, packet_.size(), pipe_.get()) != packet_.size()) {
      error_ = "ffmpeg stopped taking frames";
      pipe_.reset();
      kind_ = Kind::kNone;
      return;
    }
    ++frames_;
  }

  void Snapshot(const std::string& path) {
    std::string error;
    IndexedFrame frame;
    machine_->video.ScanOut(frame);
    if (!WriteIndexedPng(path, frame, error) && error_.empty()) error_ = error;
  }

  void ShowProgress(std::uint64_t now_ms) {
    const std::uint64_t total = options_.until_ms ? *options_.until_ms : kShowLengthMs;
    const int percent = static_cast<int>(std::min<std::uint64_t>(100, now_ms * 100 / total));
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %6.1f s", filled,
                 "==============================", 30 - filled, "", percent,
                 static_cast<double>(now_ms) / 1000.0);
  }

  void FinishOutput(std::uint64_t end_ms) {
    if (kind_ == Kind::kGif) {
      if (!gif_.Finish(end_ms, error_)) return;
      frames_ = gif_.frames_written();
    } else if (kind_ == Kind::kVideo && pipe_) {
      const int status = pclose(pipe_.release());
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
  std::unique_ptr<std::FILE, PipeCloser> pipe_;
  std::uint64_t video_frame_ = 0;
  IndexedFrame native_, scaled_, last_png_;
  bool has_png_ = false;
  IndexedFrame video_;
  std::vector<std::uint8_t> packet_;
  int video_width_ = 640;
  int video_height_ = 480;
  std::uint64_t frames_ = 0;
  std::string error_;
};

}  // namespace

Outcome Record(const Options& options) {
  return Session(options).Run();
}

}  // namespace record
