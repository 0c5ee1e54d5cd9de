// The recorder's run: the show on a virtual host, sampled as the clock moves.
#include "recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "capture.h"
#include "gif_writer.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/show_sequence.h"
#include "staging.h"
#include "trace.h"
#include "video_encoder.h"

namespace record {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

// The show without a key press, for the progress bar.
constexpr std::uint64_t kShowLengthMs = 111'620;
// GIF frames sit on this grid; every delay is then whole centiseconds.
constexpr std::uint64_t kGifGridMs = 20;
// A jump of the clock at a prompt (a far-off key) is held as a still this long
// at most; one that ends at --until is held up to it, within the hour.
constexpr std::uint64_t kLongestStillMs = 60'000;
constexpr std::uint64_t kLongestStillToEndMs = 3'600'000;

enum class Kind { kNone, kGif, kVideo, kPngFolder };

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The kind an output name asks for; kNone with an error for a name that asks
// for none the recorder writes.
Kind KindOf(const std::string& output, std::string& error) {
  if (output.empty()) return Kind::kNone;
  std::error_code ec;
  if (output.back() == '/' || std::filesystem::is_directory(output, ec)) return Kind::kPngFolder;
  const std::string ext = Lower(std::filesystem::path(output).extension().string());
  if (ext == ".gif") return Kind::kGif;
  if (ext == ".mp4" || ext == ".webm") return Kind::kVideo;
  error = "cannot tell what to write to " + output +
          ": name a .gif, .mp4 or .webm file, or a folder for PNG frames (ending in /)";
  return Kind::kNone;
}

// The virtual host, and the one place that knows when the show waits for an
// answer that no --answer gives.
class RecordingHost : public platform::VirtualHost {
 public:
  std::function<void()> on_unanswered;
  bool WaitForInput(platform::Machine& machine) override {
    if (!answers_left() && on_unanswered) on_unanswered();
    return VirtualHost::WaitForInput(machine);
  }
};

// Passes every event on to the trace, and notes each line read, so that a
// prompt nobody answers is shown once.
class Watcher : public platform::Observer {
 public:
  TraceWriter* trace = nullptr;
  bool shown = false;  // this read's prompt is on standard error already

  void OnWait(std::uint32_t ms) override {
    if (trace) trace->OnWait(ms);
  }
  void OnGraphEnter(std::int16_t driver, std::int16_t mode, int width, int height) override {
    if (trace) trace->OnGraphEnter(driver, mode, width, height);
  }
  void OnGraphLeave() override {
    if (trace) trace->OnGraphLeave();
  }
  void OnBiosMode(std::uint16_t mode, bool ok) override {
    if (trace) trace->OnBiosMode(mode, ok);
  }
  void OnDacLoad(std::uint8_t index, platform::DacColor color) override {
    if (trace) trace->OnDacLoad(index, color);
  }
  void OnKeyWaiting(bool waiting) override {
    if (trace) trace->OnKeyWaiting(waiting);
  }
  void OnConsoleOutput(std::string_view text) override {
    if (trace) trace->OnConsoleOutput(text);
  }
  void OnConsoleInput(std::string_view line) override {
    shown = false;
    if (trace) trace->OnConsoleInput(line);
  }
  void OnExit(int code) override {
    if (trace) trace->OnExit(code);
  }
};

// The console's text as one line for standard error.
std::string OneLine(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The canvas a frame index maps from: x·in/out for each canvas column.
std::vector<int> SourceIndices(int in, int out) {
  std::vector<int> source(static_cast<std::size_t>(out));
  for (int i = 0; i < out; ++i) {
    source[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * in / out);
  }
  return source;
}

class Session {
 public:
  explicit Session(const Options& options) : options_(options) {
    std::string ignored;
    kind_ = KindOf(options.output, ignored);
    const int scale = options.scale > 0 ? options.scale : (kind_ == Kind::kVideo ? 2 : 1);
    canvas_width_ = 640 * scale;
    canvas_height_ = 480 * scale;
    // Video at 25 frames a second: an encoder's time goes by the frame, and the
    // show's quickest steps (15 ms of snow) are beyond 50 frames a second anyway.
    fps_ = options.fps > 0 ? options.fps : (kind_ == Kind::kVideo ? 25 : 50);
  }

  Outcome Run() {
    Outcome outcome;
    if (!Prepare(outcome.error)) return outcome;

    platform::Machine machine(host_, "/", options_.dir);
    if (!options_.lent_driver.empty()) {
      machine.files.LendToStartDirectory("SVGA256.BGI", options_.lent_driver);
    }
    std::unique_ptr<TraceWriter> trace;
    if (trace_file_) {
      trace = std::make_unique<TraceWriter>(trace_file_, host_);
      watcher_.trace = trace.get();
    }
    machine.observer = &watcher_;
    for (const std::uint64_t at : options_.keys_ms) host_.ScheduleKey(at);
    for (const std::string& answer : options_.answers) {
      host_.AddAnswer(platform::TypedCp437(answer));
    }
    if (options_.until_ms) host_.EndAt(*options_.until_ms, 0);
    machine_ = &machine;
    host_.on_advance = [this](std::uint64_t from, std::uint64_t to) { Advance(from, to); };
    host_.on_unanswered = [this] { ShowUnansweredPrompt(); };

    outcome.exit_code = platform::RunProgram(machine, show::ShowSequence);
    outcome.end_ms = host_.NowMs();
    if (options_.progress) std::fprintf(stderr, "\n");
    if (StopSignal() == 0 && error_.empty()) {
      // Snapshots asked for past the end show the screen as the program left it.
      for (std::size_t i = 0; i < options_.snapshots.size(); ++i) {
        if (options_.snapshots[i].first >= outcome.end_ms) Snapshot(i);
      }
      FinishOutput(outcome.end_ms);
    }
    CloseTrace(trace.get());
    if (const int signal = StopSignal()) {
      video_.Abort();
      DiscardAll();
      outcome.stopped_by = signal;
      outcome.exit_code = 128 + signal;
      return outcome;
    }
    if (error_.empty()) CommitAll();
    if (!error_.empty()) {
      video_.Abort();  // an encoder still running must not write on
      DiscardAll();
      outcome.error = error_;
      return outcome;
    }
    outcome.frames = frames_;
    outcome.recorded_ms = outcome.end_ms - skipped_ms_;
    return outcome;
  }

 private:
  // Every output checked and its temporary made before the show plays, so a
  // bad name costs nothing and the show never plays for a file it cannot write.
  bool Prepare(std::string& error) {
    KindOf(options_.output, error);
    if (!error.empty()) return false;
    std::set<std::string> named;
    auto stage = [&](StagedOutput& out, const std::string& name, StagedOutput::Shape shape) {
      if (!out.Prepare(name, shape, error)) return false;
      if (out.direct()) return true;
      std::error_code ec;
      std::string key = std::filesystem::weakly_canonical(out.target(), ec).string();
      while (key.size() > 1 && key.back() == '/') key.pop_back();
      if (!named.insert(key).second) {
        error = name + " is named as two outputs";
        return false;
      }
      return true;
    };
    if (kind_ != Kind::kNone) {
      const auto shape =
          kind_ == Kind::kPngFolder ? StagedOutput::Shape::kFolder : StagedOutput::Shape::kFile;
      if (!stage(output_, options_.output, shape)) return Fail();
    }
    snapshot_files_.resize(options_.snapshots.size());
    for (std::size_t i = 0; i < options_.snapshots.size(); ++i) {
      snapshot_files_[i] = std::make_unique<StagedOutput>();
      if (!stage(*snapshot_files_[i], options_.snapshots[i].second, StagedOutput::Shape::kFile)) {
        return Fail();
      }
    }
    if (!options_.trace.empty()) {
      if (!stage(trace_output_, options_.trace, StagedOutput::Shape::kFile)) return Fail();
      trace_file_ = std::fopen(trace_output_.path().c_str(), "w");
      if (!trace_file_) {
        error = "cannot write " + options_.trace + ": " + ErrnoText(errno);
        return Fail();
      }
    }
    switch (kind_) {
      case Kind::kNone:
      case Kind::kPngFolder:
        break;
      case Kind::kGif:
        if (!gif_.Open(output_.path(), canvas_width_, canvas_height_, error)) return Fail();
        break;
      case Kind::kVideo: {
        const bool webm =
            Lower(std::filesystem::path(options_.output).extension().string()) == ".webm";
        if (!video_.Start(output_.path(),
                          webm ? VideoEncoder::Format::kWebm : VideoEncoder::Format::kMp4,
                          canvas_width_, canvas_height_, fps_, error)) {
          return Fail();
        }
        break;
      }
    }
    return true;
  }

  bool Fail() {
    if (trace_file_) {
      std::fclose(trace_file_);
      trace_file_ = nullptr;
    }
    DiscardAll();
    return false;
  }

  void DiscardAll() {
    output_.Discard();
    trace_output_.Discard();
    for (auto& file : snapshot_files_) file->Discard();
  }

  void CommitAll() {
    if (!output_.Commit(error_)) return;
    if (!trace_output_.Commit(error_)) return;
    for (auto& file : snapshot_files_) {
      if (!file->Commit(error_)) return;
    }
  }

  void CloseTrace(const TraceWriter* trace) {
    if (!trace_file_) return;
    int failure = trace ? trace->write_error() : 0;
    if (failure == 0 && (std::fflush(trace_file_) != 0 || std::ferror(trace_file_))) {
      failure = errno != 0 ? errno : EIO;
    }
    if (std::fclose(trace_file_) != 0 && failure == 0) failure = errno;
    trace_file_ = nullptr;
    if (failure != 0 && error_.empty()) {
      error_ = "cannot write " + options_.trace + ": " + ErrnoText(failure);
    }
  }

  // Ends the show at its next wait: the recording has failed or was stopped.
  void EndShow(int code) { machine_->RequestEnd(code); }

  void ShowUnansweredPrompt() {
    if (watcher_.shown) return;
    watcher_.shown = true;
    const std::string text =
        OneLine(platform::Cp437ToUtf8(std::string(machine_->console.SinceInput(machine_->video))));
    if (options_.progress) std::fprintf(stderr, "\n");
    std::fprintf(stderr,
                 "yulecard-record: the show waits for an answer and no --answer is left%s%s\n",
                 text.empty() ? "" : "; it asks: ", text.c_str());
  }

  // The recording's own time: the show's, less what long stills were cut by.
  void Advance(std::uint64_t from, std::uint64_t to) {
    if (const int signal = StopSignal()) {
      EndShow(128 + signal);
      return;
    }
    for (std::size_t i = 0; i < options_.snapshots.size(); ++i) {
      const std::uint64_t at = options_.snapshots[i].first;
      if (at >= from && at < to) Snapshot(i);
    }
    // A trace that cannot be written ends the recording now, not at the end.
    if (watcher_.trace && watcher_.trace->write_error() != 0 && error_.empty()) {
      error_ = "cannot write " + options_.trace + ": " + ErrnoText(watcher_.trace->write_error());
    }
    if (!error_.empty()) {
      EndShow(1);
      return;
    }

    const std::uint64_t start = from - skipped_ms_;
    std::uint64_t held = to - from;
    const bool to_end = options_.until_ms && to == *options_.until_ms;
    const std::uint64_t longest = to_end ? kLongestStillToEndMs : kLongestStillMs;
    if (held > longest && kind_ != Kind::kNone) {
      std::fprintf(stderr,
                   "%syulecard-record: the show stands still for %.1f s from %.1f s on; the "
                   "recording holds that screen for %.1f s\n",
                   options_.progress ? "\n" : "", static_cast<double>(held) / 1000.0,
                   static_cast<double>(from) / 1000.0, static_cast<double>(longest) / 1000.0);
      skipped_ms_ += held - longest;
      held = longest;
    }
    Record(start, start + held);
    if (!error_.empty()) EndShow(1);
    if (options_.progress && to / 1000 != from / 1000) ShowProgress(to);
  }

  // Samples the unchanging screen for the recording's span [from, to).
  void Record(std::uint64_t from, std::uint64_t to) {
    bool captured = false;
    auto capture = [&] {
      if (captured) return;
      Grab(native_);
      captured = true;
    };
    switch (kind_) {
      case Kind::kNone:
        return;
      case Kind::kGif: {
        const std::uint64_t first = (from + kGifGridMs - 1) / kGifGridMs * kGifGridMs;
        if (first < to) {
          capture();
          ScaleTo(native_, canvas_width_, canvas_height_, scaled_);
          gif_.Add(scaled_, first, error_);
          gif_added_ = true;
        }
        return;
      }
      case Kind::kPngFolder:
        // Frame k (from 1) shows the screen at (k - 1)·1000/fps ms.
        while (error_.empty() && StopSignal() == 0 && FrameTime(frames_) < to) {
          capture();
          WritePngFrame();
        }
        return;
      case Kind::kVideo:
        while (error_.empty() && StopSignal() == 0 && FrameTime(frames_) < to) {
          capture();
          WriteVideoFrame();
        }
        return;
    }
  }

  std::uint64_t FrameTime(std::uint64_t frame) const {
    return frame * 1000 / static_cast<std::uint64_t>(fps_);
  }

  void Grab(IndexedFrame& frame) { machine_->video.ScanOut(frame); }

  void WritePngFrame() {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06" PRIu64 ".png", frames_ + 1);
    const std::string path = (std::filesystem::path(output_.path()) / name).string();
    // A frame like the one before is the same file under a second name.
    if (has_png_ && native_ == png_native_ && link(last_png_path_.c_str(), path.c_str()) == 0) {
      last_png_path_ = path;
      ++frames_;
      return;
    }
    ScaleTo(native_, canvas_width_, canvas_height_, scaled_);
    std::string error;
    if (!WriteIndexedPng(path, scaled_, error)) {
      error_ = "cannot write frames into " + options_.output + ": " + error;
      return;
    }
    png_native_ = native_;
    has_png_ = true;
    last_png_path_ = path;
    ++frames_;
  }

  void WriteVideoFrame() {
    if (!has_packet_ || !(native_ == packed_native_)) {
      PackVideoFrame();
      packed_native_ = native_;
      has_packet_ = true;
    }
    if (!video_.WriteFrame(error_)) {
      if (error_.empty() && StopSignal() == 0) error_ = "ffmpeg stopped taking frames";
      return;
    }
    ++frames_;
  }

  // One yuv420p frame at the canvas size (BT.709, limited range), upscaled
  // here by nearest neighbour: each screen pixel covers whole 2×2 chroma
  // blocks at the default canvas, so single pixels keep their colour.
  void PackVideoFrame() {
    std::array<std::uint8_t, 256> y_of{}, u_of{}, v_of{};
    for (std::size_t i = 0; i < 256; ++i) {
      const double r = (native_.palette[i] >> 16) & 0xFF, g = (native_.palette[i] >> 8) & 0xFF,
                   b = native_.palette[i] & 0xFF;
      const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      y_of[i] = static_cast<std::uint8_t>(16.5 + 219.0 * luma / 255.0);
      u_of[i] = static_cast<std::uint8_t>(128.5 + 224.0 * (b - luma) / 1.8556 / 255.0);
      v_of[i] = static_cast<std::uint8_t>(128.5 + 224.0 * (r - luma) / 1.5748 / 255.0);
    }
    const int w = canvas_width_, h = canvas_height_;
    if (source_x_.size() != static_cast<std::size_t>(w) || source_width_ != native_.width ||
        source_height_ != native_.height) {
      source_x_ = SourceIndices(native_.width, w);
      source_y_ = SourceIndices(native_.height, h);
      source_width_ = native_.width;
      source_height_ = native_.height;
    }
    const auto sw = static_cast<std::size_t>(w);
    std::uint8_t* y_plane = video_.NewFrame();
    std::uint8_t* u_plane = y_plane + sw * static_cast<std::size_t>(h);
    std::uint8_t* v_plane = u_plane + sw * static_cast<std::size_t>(h) / 4;
    for (int y = 0; y < h; ++y) {
      std::uint8_t* out = y_plane + static_cast<std::size_t>(y) * sw;
      const int sy = source_y_[static_cast<std::size_t>(y)];
      if (y > 0 && sy == source_y_[static_cast<std::size_t>(y - 1)]) {
        std::memcpy(out, out - sw, sw);
        continue;
      }
      const std::uint8_t* row = &native_.pixels[static_cast<std::size_t>(sy * native_.width)];
      for (std::size_t x = 0; x < sw; ++x) out[x] = y_of[row[source_x_[x]]];
    }
    const std::size_t cw = sw / 2;
    for (int y = 0; y < h / 2; ++y) {
      const int sy = source_y_[static_cast<std::size_t>(y * 2)];
      const std::uint8_t* row = &native_.pixels[static_cast<std::size_t>(sy * native_.width)];
      std::uint8_t* u = u_plane + static_cast<std::size_t>(y) * cw;
      std::uint8_t* v = v_plane + static_cast<std::size_t>(y) * cw;
      for (std::size_t x = 0; x < cw; ++x) {
        const std::uint8_t index = row[source_x_[x * 2]];
        u[x] = u_of[index];
        v[x] = v_of[index];
      }
    }
  }

  void Snapshot(std::size_t i) {
    const std::string& path = snapshot_files_[i]->path();
    std::string error;
    bool ok = true;
    IndexedFrame frame;
    Grab(frame);
    if (options_.snapshot_canvas) {
      IndexedFrame canvas;
      ScaleTo(frame, canvas_width_, canvas_height_, canvas);
      ok = WriteIndexedPng(path, canvas, error);
    } else {
      ok = WriteIndexedPng(path, frame, error);
    }
    if (!ok && error_.empty()) {
      error_ = "cannot write " + options_.snapshots[i].second;
      if (errno != 0) error_ += ": " + ErrnoText(errno);
    }
  }

  void ShowProgress(std::uint64_t now_ms) {
    const std::uint64_t total = options_.until_ms ? *options_.until_ms : kShowLengthMs;
    const double part = total == 0 ? 1.0 : static_cast<double>(now_ms) / static_cast<double>(total);
    const int percent = static_cast<int>(std::min(100.0, part * 100.0));
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %6.1f s", filled,
                 "==============================", 30 - filled, "", percent,
                 static_cast<double>(now_ms) / 1000.0);
  }

  void FinishOutput(std::uint64_t end_ms) {
    const std::uint64_t end = end_ms - skipped_ms_;
    // A show that ends before its clock moves still leaves its last screen.
    if (frames_ == 0 && !gif_added_) {
      Grab(native_);
      if (kind_ == Kind::kGif) {
        ScaleTo(native_, canvas_width_, canvas_height_, scaled_);
        gif_.Add(scaled_, end, error_);
      } else if (kind_ == Kind::kPngFolder) {
        WritePngFrame();
      } else if (kind_ == Kind::kVideo) {
        WriteVideoFrame();
      }
      if (!error_.empty()) return;
    }
    switch (kind_) {
      case Kind::kGif:
        if (gif_.Finish(end, error_)) frames_ = gif_.frames_written();
        break;
      case Kind::kVideo:
        // The last screen is on view up to the end; the frame grid covers it.
        video_.Finish(error_);
        break;
      case Kind::kNone:
      case Kind::kPngFolder:
        break;
    }
  }

  const Options& options_;
  Kind kind_ = Kind::kNone;
  int canvas_width_ = 640;
  int canvas_height_ = 480;
  int fps_ = 50;
  RecordingHost host_;
  Watcher watcher_;
  platform::Machine* machine_ = nullptr;

  StagedOutput output_, trace_output_;
  std::vector<std::unique_ptr<StagedOutput>> snapshot_files_;
  std::FILE* trace_file_ = nullptr;
  GifWriter gif_;
  VideoEncoder video_;

  std::uint64_t skipped_ms_ = 0;
  bool gif_added_ = false;
  IndexedFrame native_, scaled_;
  IndexedFrame png_native_;
  bool has_png_ = false;
  std::string last_png_path_;
  IndexedFrame packed_native_;
  bool has_packet_ = false;
  std::vector<int> source_x_, source_y_;
  int source_width_ = 0, source_height_ = 0;
  std::uint64_t frames_ = 0;
  std::string error_;
};

}  // namespace

std::string OutputRefusal(const std::string& output) {
  std::string error;
  KindOf(output, error);
  return error;
}

void RequestStop(int signal) {
  g_stop_signal = signal;
}

int StopSignal() {
  return g_stop_signal;
}

Outcome Record(const Options& options) {
  return Session(options).Run();
}

}  // namespace record
