// The recorder's run: the show on a virtual host, sampled as the clock moves.
#include "recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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
// A video is encoded in up to this many parts side by side, each of this many
// frames at least: an encoder keeps only a few cores busy, and every part
// costs a keyframe, a play of the show and an ffmpeg of its own.
constexpr int kMostParts = 8;
constexpr std::uint64_t kFewestPartFrames = 100;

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

// The processors this process may run on.
int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void DrawProgress(double part, double seconds) {
  const int percent = static_cast<int>(std::clamp(part * 100.0, 0.0, 100.0));
  const int filled = percent * 30 / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %6.1f s", filled,
               "==============================", 30 - filled, "", percent, seconds);
}

class Session {
 public:
  // A replay plays the show again for its video frames alone and says nothing:
  // the first play has shown the show's messages and written everything else.
  enum class Pass { kFirst, kReplay };

  explicit Session(const Options& options, Pass pass = Pass::kFirst) : options_(options) {
    std::string ignored;
    kind_ = KindOf(options.output, ignored);
    quiet_ = pass == Pass::kReplay;
    // A video's first play only counts its frames, in a moment; the encoding
    // that follows shows the progress.
    progress_ = options.progress && pass == Pass::kFirst && kind_ != Kind::kVideo;
    webm_ = Lower(std::filesystem::path(options.output).extension().string()) == ".webm";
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

    outcome.exit_code = Play();
    outcome.end_ms = end_ms_;
    if (progress_) std::fprintf(stderr, "\n");
    if (StopSignal() == 0 && error_.empty()) {
      // Snapshots asked for past the end show the screen as the program left it.
      for (std::size_t i = 0; i < options_.snapshots.size(); ++i) {
        if (options_.snapshots[i].first >= outcome.end_ms) Snapshot(i);
      }
      FinishOutput(outcome.end_ms);
    }
    CloseTrace(trace_.get());
    // The first play has counted the video's frames; now they are encoded.
    if (kind_ == Kind::kVideo && StopSignal() == 0 && error_.empty()) EncodeVideo();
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
  // Plays the show on a fresh machine, which stays for the screen it ends on.
  int Play() {
    machine_ = std::make_unique<platform::Machine>(host_, "/", options_.dir);
    machine_->quiet = quiet_;
    if (!options_.lent_driver.empty()) {
      machine_->files.LendToStartDirectory("SVGA256.BGI", options_.lent_driver);
    }
    if (trace_file_) {
      trace_ = std::make_unique<TraceWriter>(trace_file_, host_);
      watcher_.trace = trace_.get();
    }
    machine_->observer = &watcher_;
    for (const std::uint64_t at : options_.keys_ms) host_.ScheduleKey(at);
    for (const std::string& answer : options_.answers) {
      host_.AddAnswer(platform::TypedCp437(answer));
    }
    if (options_.until_ms) host_.EndAt(*options_.until_ms, 0);
    host_.on_advance = [this](std::uint64_t from, std::uint64_t to) { Advance(from, to); };
    host_.on_unanswered = [this] { ShowUnansweredPrompt(); };
    const int code = platform::RunProgram(*machine_, show::ShowSequence);
    end_ms_ = host_.NowMs();
    return code;
  }

  VideoEncoder::Format Format() const {
    return webm_ ? VideoEncoder::Format::kWebm : VideoEncoder::Format::kMp4;
  }

  // A replay's work: plays the show and sends frames [begin, end) of its frame
  // grid to ffmpeg writing path, after the `lead` frames before them. The
  // first play counted `total` frames; a replay that finds another count has
  // not played the same show.
  std::string EncodeSlice(const std::string& path, VideoEncoder::Settings video,
                          std::uint64_t begin, std::uint64_t end, std::uint64_t total) {
    slice_begin_ = begin - video.lead;
    slice_end_ = end;
    report_from_ = begin;
    video.format = Format();
    video.width = canvas_width_;
    video.height = canvas_height_;
    video.fps = fps_;
    if (!video_.Start(path, video, error_)) {
      return error_;
    }
    Play();
    if (StopSignal() == 0 && error_.empty()) FinishOutput(end_ms_);
    if (StopSignal() == 0 && error_.empty() && frames_ != total) {
      error_ = "the show played differently the second time (" + std::to_string(frames_) +
               " frames, not " + std::to_string(total) + ")";
    }
    if (StopSignal() != 0 || !error_.empty()) video_.Abort();
    return error_;
  }

  // The video of the frames the first play counted: in one ffmpeg, or in
  // parts side by side when it is long and there are cores for them.
  void EncodeVideo() {
    const std::uint64_t total = frames_;
    Options replay = options_;
    replay.trace.clear();
    replay.snapshots.clear();
    const int parts = PartCount(total);
    if (parts > 1) {
      EncodeInParts(replay, parts, total);
      return;
    }
    Session slice(replay, Pass::kReplay);
    slice.progress_ = options_.progress;
    error_ = slice.EncodeSlice(output_.path(), {}, 0, total, total);
    if (options_.progress) std::fprintf(stderr, "\n");
  }

  int PartCount(std::uint64_t total) const {
    // A FIFO or a device takes one stream as it comes; a name holding a line
    // break cannot go into ffmpeg's list of parts.
    if (output_.direct() || output_.path().find_first_of("\r\n") != std::string::npos) return 1;
    const std::uint64_t most = static_cast<std::uint64_t>(std::min(Cores(), kMostParts));
    return static_cast<int>(std::clamp<std::uint64_t>(total / kFewestPartFrames, 1, most));
  }

  // A part being encoded by a process of its own.
  struct Part {
    pid_t pid = -1;
    int fd = -1;          // what it reports: a '.' a frame sent, then '!' and how it ended
    bool ended = false;   // its report is complete
    bool reaped = false;  // waited for
    int status = 0;
    std::string said;  // from the '!' on
  };

  // Each part of [0, total) plays the show in a process of its own (and its
  // own process group, with its ffmpeg, so that ending the group ends both),
  // writing a scratch file beside the output; ffmpeg then joins them there.
  void EncodeInParts(const Options& replay, int count, std::uint64_t total) {
    const auto n = static_cast<std::uint64_t>(count);
    const std::uint64_t per = (total + n - 1) / n;
    // A part after the first leads in with a second of the frames before it.
    const auto lead = static_cast<std::uint64_t>(fps_);
    std::vector<std::unique_ptr<StagedOutput>> files;
    std::vector<VideoEncoder::Part> pieces;
    for (std::uint64_t begin = 0; begin < total; begin += per) {
      files.push_back(std::make_unique<StagedOutput>());
      if (!files.back()->PrepareScratch(output_, "part" + std::to_string(pieces.size()), error_)) {
        return;
      }
      pieces.push_back({files.back()->path(), begin >= lead ? 1000u : 0u});
    }
    StagedOutput list;
    if (!list.PrepareScratch(output_, "parts", error_)) return;

    std::vector<Part> parts;
    const pid_t parent = getpid();
    // A part's ffmpeg outlives a killed part by a moment; as the subreaper the
    // recorder inherits it and can wait for it before saying it has stopped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (std::size_t i = 0; i < pieces.size() && StopSignal() == 0; ++i) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "cannot start a recording process: " + ErrnoText(errno);
        break;
      }
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const std::uint64_t begin = i * per;
        VideoEncoder::Settings video;
        video.piece = VideoEncoder::Piece::kPart;
        video.lead = pieces[i].lead_ms > 0 ? lead : 0;
        // The cores shared out: encoders side by side gain little from
        // threads of their own, which only wait on each other.
        video.threads = (Cores() + count - 1) / count;
        EncodePart(replay, pieces[i].path, video, begin, std::min(begin + per, total), total,
                   fds[1], parent);
      }
      const int fork_error = errno;
      close(fds[1]);
      if (pid < 0) {
        close(fds[0]);
        error_ = "cannot start a recording process: " + ErrnoText(fork_error);
        break;
      }
      setpgid(pid, pid);
      Part part;
      part.pid = pid;
      part.fd = fds[0];
      parts.push_back(std::move(part));
    }
    if (error_.empty()) AwaitParts(parts, total);
    EndParts(parts);
    if (options_.progress) std::fprintf(stderr, "\n");
    if (error_.empty() && StopSignal() == 0) {
      video_.Join(pieces, list.path(), output_.path(), Format(), error_);
    }
  }

  // A part's process: a fresh play of the show for the frames [begin, end).
  // It leaves through _exit alone, so nothing of the parent's (its files, its
  // buffers) is undone or written twice.
  [[noreturn]] static void EncodePart(const Options& replay, const std::string& path,
                                      const VideoEncoder::Settings& video, std::uint64_t begin,
                                      std::uint64_t end, std::uint64_t total, int report,
                                      pid_t parent) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the recorder gone, nobody is left to join the parts
    if (getppid() != parent) _exit(1);
    std::string said;
    try {
      Session part(replay, Pass::kReplay);
      part.report_fd_ = report;
      const std::string error = part.EncodeSlice(path, video, begin, end, total);
      if (const int signal = StopSignal()) {
        said = "!S" + std::to_string(signal);
      } else {
        said = error.empty() ? "!O" : "!E" + error;
      }
    } catch (const std::exception& e) {
      said = std::string("!E") + e.what();
    } catch (...) {
      said = "!Ea recording process failed";
    }
    WriteAll(report, said);
    _exit(said == "!O" ? 0 : 1);
  }

  // Follows the parts to their ends, showing their progress. The first that
  // fails, or a stop, ends the wait: the others are then of no use.
  void AwaitParts(std::vector<Part>& parts, std::uint64_t total) {
    std::uint64_t sent = 0;
    int shown = -1;
    std::vector<pollfd> fds;
    std::vector<Part*> polled;
    while (StopSignal() == 0 && error_.empty()) {
      fds.clear();
      polled.clear();
      for (Part& part : parts) {
        if (part.fd < 0) continue;
        fds.push_back(pollfd{part.fd, POLLIN, 0});
        polled.push_back(&part);
      }
      if (fds.empty()) return;
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        error_ = "cannot follow the recording processes: " + ErrnoText(errno);
        return;
      }
      for (std::size_t i = 0; i < fds.size() && error_.empty() && StopSignal() == 0; ++i) {
        if (fds[i].revents == 0) continue;
        Part& part = *polled[i];
        char buffer[4096];
        const ssize_t n = read(part.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
          for (ssize_t k = 0; k < n; ++k) {
            if (part.ended || buffer[k] == '!') {
              part.ended = true;
              part.said += buffer[k];
            } else {
              ++sent;
            }
          }
          continue;
        }
        close(part.fd);
        part.fd = -1;
        Reap(part);
        JudgePart(part);
      }
      if (options_.progress && total > 0) {
        const int percent = static_cast<int>(sent * 100 / total);
        if (percent != shown) {
          shown = percent;
          DrawProgress(static_cast<double>(sent) / static_cast<double>(total),
                       static_cast<double>(sent) / static_cast<double>(fps_));
        }
      }
    }
  }

  // Waits for a part's process; a stop ends the wait, and EndParts kills it.
  static void Reap(Part& part) {
    while (!part.reaped) {
      if (waitpid(part.pid, &part.status, 0) == part.pid) {
        part.reaped = true;
      } else if (errno != EINTR || StopSignal() != 0) {
        return;
      }
    }
  }

  // A part that failed fails the recording with its reason; one stopped by a
  // signal stops the recording as if the recorder had been.
  void JudgePart(const Part& part) {
    if (part.reaped && WIFEXITED(part.status) && WEXITSTATUS(part.status) == 0 &&
        part.said == "!O") {
      return;
    }
    if (const int signal = part.said.rfind("!S", 0) == 0 ? std::atoi(part.said.c_str() + 2) : 0;
        signal > 0) {
      if (StopSignal() == 0) RequestStop(signal);
      return;
    }
    if (part.said.rfind("!E", 0) == 0) {
      error_ = part.said.substr(2);
    } else if (part.reaped && WIFSIGNALED(part.status)) {
      error_ = "a recording process ended by signal " + std::to_string(WTERMSIG(part.status));
    } else {
      error_ = "a recording process ended without finishing its part";
    }
  }

  // Every part's process group ended and its process waited for.
  static void EndParts(std::vector<Part>& parts) {
    for (Part& part : parts) {
      if (part.fd >= 0) {
        close(part.fd);
        part.fd = -1;
      }
      // A part that ended by itself may have left its ffmpeg behind (a crash):
      // the whole group goes, and the recorder waits for all of it, since the
      // rest of the group has come to it as the subreaper.
      kill(-part.pid, SIGKILL);
      if (!part.reaped) {
        kill(part.pid, SIGKILL);
        while (waitpid(part.pid, &part.status, 0) < 0 && errno == EINTR) {
        }
        part.reaped = true;
      }
      for (;;) {
        if (waitpid(-part.pid, nullptr, 0) < 0 && errno != EINTR) break;
      }
    }
  }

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
      case Kind::kVideo:  // encoded once the first play has counted its frames
        break;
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
    if (watcher_.shown || quiet_) return;
    watcher_.shown = true;
    const std::string text =
        OneLine(platform::Cp437ToUtf8(std::string(machine_->console.SinceInput(machine_->video))));
    if (progress_) std::fprintf(stderr, "\n");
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
      if (!quiet_) {
        std::fprintf(stderr,
                     "%syulecard-record: the show stands still for %.1f s from %.1f s on; the "
                     "recording holds that screen for %.1f s\n",
                     progress_ ? "\n" : "", static_cast<double>(held) / 1000.0,
                     static_cast<double>(from) / 1000.0, static_cast<double>(longest) / 1000.0);
      }
      skipped_ms_ += held - longest;
      held = longest;
    }
    Record(start, start + held);
    if (!error_.empty()) EndShow(1);
    if (progress_ && to / 1000 != from / 1000) ShowProgress(to);
  }

  // Samples the unchanging screen for the recording's span [from, to).
  void Record(std::uint64_t from, std::uint64_t to) {
    bool captured = false;
    auto capture = [&] {
      if (captured) return;
      captured = true;
      // The show often holds still across many spans: read it out only anew.
      if (machine_->video.change_count() == native_change_) return;
      Grab(native_);
      native_change_ = machine_->video.change_count();
      scaled_stale_ = true;
    };
    switch (kind_) {
      case Kind::kNone:
        return;
      case Kind::kGif: {
        const std::uint64_t first = (from + kGifGridMs - 1) / kGifGridMs * kGifGridMs;
        if (first < to) {
          capture();
          if (scaled_stale_) {
            ScaleTo(native_, canvas_width_, canvas_height_, scaled_);
            scaled_stale_ = false;
          }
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
          if (InSlice()) capture();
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

  // Whether the next video frame is this play's to send (a first play only counts them).
  bool InSlice() const { return frames_ >= slice_begin_ && frames_ < slice_end_; }

  void WriteVideoFrame() {
    if (!InSlice()) {
      ++frames_;
      return;
    }
    if (!has_packet_ || !(native_ == packed_native_)) {
      PackVideoFrame();
      packed_native_ = native_;
      has_packet_ = true;
    }
    if (!video_.WriteFrame(error_)) {
      if (error_.empty() && StopSignal() == 0) error_ = "ffmpeg stopped taking frames";
      return;
    }
    if (report_fd_ >= 0 && frames_ >= report_from_) WriteAll(report_fd_, ".");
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
    DrawProgress(part, static_cast<double>(now_ms) / 1000.0);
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
        // (A first play has no encoder running: this ends nothing.)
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
  bool webm_ = false;
  bool quiet_ = false;     // a replay: the first play has said everything
  bool progress_ = false;  // this play draws the progress bar
  // The video frames this play sends: none in a first play, which counts them.
  std::uint64_t slice_begin_ = 0, slice_end_ = 0;
  int report_fd_ = -1;             // a part's process: where each frame sent is told
  std::uint64_t report_from_ = 0;  // the first frame of the part itself, after its lead
  std::uint64_t end_ms_ = 0;
  RecordingHost host_;
  Watcher watcher_;
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<platform::Machine> machine_;

  StagedOutput output_, trace_output_;
  std::vector<std::unique_ptr<StagedOutput>> snapshot_files_;
  std::FILE* trace_file_ = nullptr;
  GifWriter gif_;
  VideoEncoder video_;

  std::uint64_t skipped_ms_ = 0;
  bool gif_added_ = false;
  IndexedFrame native_, scaled_;
  // The adapter's change count native_ was read out at; whether scaled_ lags it.
  std::uint64_t native_change_ = UINT64_MAX;
  bool scaled_stale_ = true;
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
