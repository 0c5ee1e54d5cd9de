// The recorder's session: the outputs staged, the show played on a virtual
// host and sampled into the output's sink as the clock moves, long stills cut
// short, snapshots taken, and every output committed or discarded at the end.
#include "recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "assets/write_failure.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/show_sequence.h"
#include "show/show_timeline.h"
#include "trace.h"
#include "video_shape.h"

namespace record {
namespace {

// A jump of the clock at a prompt (a far-off key) is held as a still this long
// at most; one that ends at --until is held up to it, within the hour.
constexpr std::uint64_t kLongestStillMs = 60'000;
constexpr std::uint64_t kLongestStillToEndMs = 3'600'000;

// The virtual host, and the one place that knows when the show waits for an
// answer that no --answer gives.
class RecordingHost : public platform::VirtualHost {
 public:
  std::function<void()> on_unanswered;
  // Whether the recording is to end now (it asks the machine to end if so),
  // checked during long work too: the clock stands still while a huge picture
  // is drawn, and a stop must not wait for the drawing's end.
  std::function<bool()> stopping;
  bool WaitForInput(platform::Machine& machine) override {
    if (!answers_left() && on_unanswered) on_unanswered();
    return VirtualHost::WaitForInput(machine);
  }
  bool EndWhileBusy(platform::Machine& /*machine*/) override { return stopping && stopping(); }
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
  void OnCodePage(int number) override {
    if (trace) trace->OnCodePage(number);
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

class Session {
 public:
  Session(const Options& options, const Formats& formats)
      : options_(options),
        formats_(formats),
        output_(options.program),
        trace_output_(options.program) {
    std::string ignored;
    kind_ = KindOf(options.output, formats.kinds, ignored);
    const int scale = options.scale > 0 ? options.scale : (kind_ ? kind_->scale : 1);
    canvas_width_ = kCanvasWidth * scale;
    canvas_height_ = kCanvasHeight * scale;
    fps_ = options.fps > 0 ? options.fps : (kind_ ? kind_->fps : 0);
  }

  Outcome Run() {
    Outcome outcome;
    if (!Prepare(outcome.error)) return outcome;
    if (sink_ && options_.poster) TakePoster();

    // A sink that makes its output in plays of its own shows the progress then.
    const bool progress = options_.progress && !(sink_ && sink_->PlaysAgain());
    outcome.exit_code = Play(sink_.get(), Purpose::kFirst, progress);
    outcome.end_ms = end_ms_;
    const std::uint64_t recorded_ms = end_ms_ - skipped_ms_ + lead_ms_;
    if (progress) std::fprintf(stderr, "\n");
    if (StopSignal() == 0 && error_.empty()) {
      // Snapshots asked for past the end show the screen as the program left it.
      for (std::size_t i = 0; i < options_.snapshots.size(); ++i) {
        if (options_.snapshots[i].first >= outcome.end_ms) Snapshot(i);
      }
      if (sink_) sink_->Finish(*screen_, recorded_ms, error_);
    }
    CloseTrace();
    if (sink_ && StopSignal() == 0 && error_.empty()) {
      sink_->Encode(
          [this](Sink& sink, bool progress_again) { return Replay(sink, progress_again); }, error_);
    }
    if (const int signal = StopSignal()) {
      sink_.reset();  // what it holds open is closed before its temporary goes
      DiscardAll();
      outcome.stopped_by = signal;
      outcome.exit_code = 128 + signal;
      return outcome;
    }
    if (error_.empty()) CommitAll();
    if (!error_.empty()) {
      sink_.reset();
      DiscardAll();
      outcome.error = error_;
      return outcome;
    }
    outcome.frames = sink_ ? sink_->frames() : 0;
    outcome.recorded_ms = recorded_ms;
    return outcome;
  }

 private:
  // The stop the host asks for, kept once it has come.
  int StopSignal() {
    if (stopped_by_ == 0 && options_.stop_signal) stopped_by_ = options_.stop_signal();
    return stopped_by_;
  }
  void RequestStop(int signal) {
    if (options_.request_stop) options_.request_stop(signal);
    if (stopped_by_ == 0) stopped_by_ = signal;
  }

  // Every output checked and its temporary made before the show plays, so a
  // bad name costs nothing and the show never plays for a file it cannot write.
  bool Prepare(std::string& error) {
    KindOf(options_.output, formats_.kinds, error);
    if (!error.empty()) return false;
    std::vector<const StagedOutput*> named;
    auto stage = [&](StagedOutput& out, const std::string& name, StagedOutput::Shape shape) {
      if (!out.Prepare(name, shape, error)) return false;
      // Two outputs that are one file would leave one of them, or a frame,
      // holding the other: refused however the two are spelled.
      for (const StagedOutput* other : named) {
        if (out.SameAs(*other)) {
          error =
              assets::CannotWrite(name, "it is " + other->target() + ", named as another output");
          return false;
        }
        if (other->HoldsFrame(out)) {
          error = assets::CannotWrite(
              name, "it is a frame of " + other->target() + ", named as another output");
          return false;
        }
      }
      named.push_back(&out);
      return true;
    };
    if (kind_ && !stage(output_, options_.output, kind_->shape)) return Fail();
    snapshot_files_.resize(options_.snapshots.size());
    for (std::size_t i = 0; i < options_.snapshots.size(); ++i) {
      snapshot_files_[i] = std::make_unique<StagedOutput>(options_.program);
      if (!stage(*snapshot_files_[i], options_.snapshots[i].second, StagedOutput::Shape::kFile)) {
        return Fail();
      }
    }
    if (!options_.trace.empty()) {
      if (!stage(trace_output_, options_.trace, StagedOutput::Shape::kFile)) return Fail();
      trace_fd_ = open(trace_output_.path().c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
      if (trace_fd_ < 0) {
        error = assets::CannotWrite(options_.trace, errno);
        return Fail();
      }
    }
    if (kind_) {
      SinkSettings settings;
      settings.output = &output_;
      settings.width = canvas_width_;
      settings.height = canvas_height_;
      settings.fps = fps_;
      settings.loop = options_.loop;
      if (options_.poster) settings.poster = &poster_;
      settings.progress = options_.progress;
      settings.stop_signal = [this] { return StopSignal(); };
      settings.request_stop = [this](int signal) { RequestStop(signal); };
      if (options_.gif_share) settings.gif_share = &*options_.gif_share;
      sink_ = kind_->make(settings, error);
      if (!sink_) return Fail();
    }
    return true;
  }

  bool Fail() {
    if (trace_fd_ >= 0) {
      close(trace_fd_);
      trace_fd_ = -1;
    }
    DiscardAll();
    return false;
  }

  void DiscardAll() {
    output_.Discard();
    trace_output_.Discard();
    for (auto& file : snapshot_files_) file->Discard();
  }

  // Whole, with no signal taken in the middle: a stop that comes now is
  // noted and found after.
  void CommitAll() {
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    CommitEach();
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }

  void CommitEach() {
    if (!output_.Commit(error_)) return;
    if (!trace_output_.Commit(error_)) return;
    for (auto& file : snapshot_files_) {
      if (!file->Commit(error_)) return;
    }
  }

  void CloseTrace() {
    if (trace_fd_ < 0) return;
    int failure = 0;
    if (trace_) {
      trace_->Flush();
      failure = trace_->write_error();
    }
    if (close(trace_fd_) != 0 && failure == 0 && errno != EINTR) failure = errno;
    trace_fd_ = -1;
    trace_.reset();
    watcher_.trace = nullptr;
    if (failure != 0 && error_.empty()) error_ = assets::CannotWrite(options_.trace, failure);
  }

  // What a play is for: the first takes the snapshots, writes the trace and
  // says what the show says; a replay only feeds its sink; the poster's play
  // only keeps the lit card, from the show without keys.
  enum class Purpose { kFirst, kReplay, kPoster };

  // Plays the show on a fresh machine, which stays for the screen it ends on,
  // into `sink` (none: only snapshots and the trace), after the poster when
  // the output has one.
  int Play(Sink* sink, Purpose purpose, bool progress) {
    const bool first = purpose == Purpose::kFirst;
    screen_.reset();
    machine_.reset();
    host_ = std::make_unique<RecordingHost>();
    sink_playing_ = sink;
    first_ = first;
    taking_poster_ = purpose == Purpose::kPoster;
    progress_ = progress;
    skipped_ms_ = 0;
    lead_ms_ = 0;
    watcher_.trace = nullptr;
    watcher_.shown = false;
    machine_ = hosts::MachineAt(*host_, options_.start);
    machine_->quiet = !first;
    screen_ = std::make_unique<Screen>(machine_->video);
    if (first && trace_fd_ >= 0) {
      trace_ =
          std::make_unique<TraceWriter>(trace_fd_, *host_, [this] { return StopSignal() != 0; });
      watcher_.trace = trace_.get();
    }
    machine_->observer = &watcher_;
    if (!taking_poster_) {
      for (const std::uint64_t at : options_.keys_ms) host_->ScheduleKey(at);
    }
    for (const std::string& answer : options_.answers) {
      host_->AddAnswer(platform::TypedCp437(answer));
    }
    if (taking_poster_) {
      host_->EndAt(show::kAllLitMs + 1, 0);
    } else if (options_.until_ms) {
      host_->EndAt(*options_.until_ms, 0);
    }
    if (sink && options_.poster) {
      Screen poster(poster_);
      if (!sink->Frame(poster, 0, kPosterMs, error_)) return 1;
      lead_ms_ = kPosterMs;
    }
    host_->on_advance = [this](std::uint64_t from, std::uint64_t to) { Advance(from, to); };
    host_->on_unanswered = [this] { ShowUnansweredPrompt(); };
    host_->stopping = [this] {
      const int signal = StopSignal();
      if (signal != 0) EndShow(128 + signal);
      return signal != 0;
    };
    const int code = platform::RunProgram(*machine_, [this] { show::PlayCard(options_.card); });
    end_ms_ = host_->NowMs();
    return code;
  }

  // A sink's play of its own, after the first: the same show again, into it.
  std::string Replay(Sink& sink, bool progress) {
    Play(&sink, Purpose::kReplay, progress);
    if (StopSignal() == 0 && error_.empty()) {
      sink.Finish(*screen_, end_ms_ - skipped_ms_ + lead_ms_, error_);
    }
    return error_;
  }

  // The lit card as this card shows it, from a play of its own up to it (or
  // the screen the show ends on, if it ends before).
  void TakePoster() {
    poster_taken_ = false;
    Play(nullptr, Purpose::kPoster, false);
    if (!poster_taken_) poster_ = screen_->Get();
  }

  // A line on standard error, on a line of its own below the progress bar.
  void Say(const std::string& line) {
    if (progress_) std::fprintf(stderr, "\n");
    if (options_.report) {
      options_.report(line);
    } else {
      std::fprintf(stderr, "%s: %s\n", options_.program.c_str(), line.c_str());
    }
  }

  // Ends the show at its next wait: the recording has failed or was stopped.
  void EndShow(int code) { machine_->RequestEnd(code); }

  void ShowUnansweredPrompt() {
    if (watcher_.shown || !first_) return;
    watcher_.shown = true;
    const std::string text =
        OneLine(platform::Cp437ToUtf8(std::string(machine_->console.SinceInput(machine_->video))));
    Say("the show waits for an answer and no --answer is left" +
        (text.empty() ? "" : "; it asks: " + text));
  }

  // The recording's own time: the poster's, then the show's, less what long
  // stills were cut by.
  void Advance(std::uint64_t from, std::uint64_t to) {
    if (const int signal = StopSignal()) {
      EndShow(128 + signal);
      return;
    }
    if (taking_poster_) {
      if (!poster_taken_ && from <= show::kAllLitMs && show::kAllLitMs < to) {
        machine_->video.ScanOut(poster_);
        poster_taken_ = true;
      }
      return;
    }
    if (first_) {
      for (std::size_t i = 0; i < options_.snapshots.size(); ++i) {
        const std::uint64_t at = options_.snapshots[i].first;
        if (at >= from && at < to) Snapshot(i);
      }
    }
    // A trace that cannot be written ends the recording now, not at the end.
    if (watcher_.trace && watcher_.trace->write_error() != 0 && error_.empty()) {
      error_ = assets::CannotWrite(options_.trace, watcher_.trace->write_error());
    }
    if (!error_.empty()) {
      EndShow(1);
      return;
    }

    const std::uint64_t start = from - skipped_ms_ + lead_ms_;
    std::uint64_t held = to - from;
    const bool to_end = options_.until_ms && to == *options_.until_ms;
    const std::uint64_t longest = to_end ? kLongestStillToEndMs : kLongestStillMs;
    if (held > longest && sink_playing_) {
      if (first_) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the show stands still for %.1f s from %.1f s on; the recording holds that "
                      "screen for %.1f s",
                      static_cast<double>(held) / 1000.0, static_cast<double>(from) / 1000.0,
                      static_cast<double>(longest) / 1000.0);
        Say(text);
      }
      skipped_ms_ += held - longest;
      held = longest;
    }
    if (sink_playing_) sink_playing_->Frame(*screen_, start, start + held, error_);
    if (!error_.empty()) EndShow(1);
    if (progress_ && to / 1000 != from / 1000) ShowProgress(to);
    if (options_.on_progress && first_ && to / 1000 != from / 1000) {
      options_.on_progress(PartDone(to));
    }
  }

  void Snapshot(std::size_t i) {
    const std::string& path = snapshot_files_[i]->path();
    IndexedFrame frame;
    machine_->video.ScanOut(frame);
    std::string reason;
    bool ok = true;
    if (options_.snapshot_canvas) {
      IndexedFrame canvas;
      ScaleTo(frame, canvas_width_, canvas_height_, canvas);
      ok = formats_.write_snapshot(path, canvas, reason);
    } else {
      ok = formats_.write_snapshot(path, frame, reason);
    }
    if (!ok && error_.empty()) error_ = assets::CannotWrite(options_.snapshots[i].second, reason);
  }

  double PartDone(std::uint64_t now_ms) const {
    const std::uint64_t total =
        options_.until_ms ? *options_.until_ms : show::kShowLengthMs;  // without a key
    return total == 0 ? 1.0 : static_cast<double>(now_ms) / static_cast<double>(total);
  }

  void ShowProgress(std::uint64_t now_ms) {
    DrawProgress(PartDone(now_ms), static_cast<double>(now_ms) / 1000.0);
  }

  const Options& options_;
  const Formats& formats_;
  const OutputKind* kind_ = nullptr;
  int canvas_width_ = kCanvasWidth;
  int canvas_height_ = kCanvasHeight;
  int fps_ = 0;

  StagedOutput output_, trace_output_;
  std::vector<std::unique_ptr<StagedOutput>> snapshot_files_;
  int trace_fd_ = -1;
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<Sink> sink_;  // the output's, fed by the first play
  IndexedFrame poster_;         // the lit card, when the output opens on it
  bool poster_taken_ = false;

  // The play under way.
  std::unique_ptr<RecordingHost> host_;
  Watcher watcher_;
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<Screen> screen_;
  Sink* sink_playing_ = nullptr;  // the sink this play feeds, if any
  bool first_ = true;             // the first play: it says what the show says
  bool taking_poster_ = false;    // the poster's play: it feeds nothing
  std::uint64_t lead_ms_ = 0;     // the poster's time before the show's in the output
  bool progress_ = false;         // this play draws the progress bar
  std::uint64_t skipped_ms_ = 0;  // what long stills were cut by so far
  std::uint64_t end_ms_ = 0;

  std::string error_;
  int stopped_by_ = 0;  // the signal the recording stops by, once one has come
};

// A stop signal's name as kill -l gives it.
std::string SignalName(int signal) {
  static constexpr std::pair<int, const char*> kNames[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
      {SIGTERM, "SIGTERM"},     {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
      {SIGALRM, "SIGALRM"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
      {SIGXCPU, "SIGXCPU"},     {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
      {SIGSTKFLT, "SIGSTKFLT"},
  };
  for (const auto& [number, name] : kNames) {
    if (number == signal) return name;
  }
#if defined(SIGRTMIN) && !defined(__EMSCRIPTEN__)
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal == SIGRTMAX) return "SIGRTMAX";
  if (signal > SIGRTMIN && signal < SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
#endif
  return "signal " + std::to_string(signal);
}

}  // namespace

std::string StoppedText(const Outcome& outcome) {
  return "stopped by " + SignalName(outcome.stopped_by) + "; no file was written";
}

std::string RecordedText(const Outcome& outcome, const std::string& output) {
  char text[96];
  std::snprintf(text, sizeof text, ", %.1f s of show",
                static_cast<double>(outcome.end_ms) / 1000.0);
  std::string said = output + text;
  if (outcome.recorded_ms != outcome.end_ms) {
    std::snprintf(text, sizeof text, " in %.1f s",
                  static_cast<double>(outcome.recorded_ms) / 1000.0);
    said += text;
  }
  return said + ", " + std::to_string(outcome.frames) +
         (outcome.frames == 1 ? " frame" : " frames");
}

Outcome Record(const Options& options, const Formats& formats) {
  return Session(options, formats).Run();
}

}  // namespace record
