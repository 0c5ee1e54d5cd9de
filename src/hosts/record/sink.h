// The recorder's outputs as its session sees them: each kind of output is a
// sink that takes the screen one span of the show at a time, and a build of
// the recorder lists the kinds it can write in a table of OutputKind rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gif_share.h"
#include "hosts/common/staged_output.h"
#include "scaling.h"

namespace record {

using hosts::StagedOutput;

// The screen as the show leaves it, read out of the adapter only for a sink
// that asks for it, and only anew once it has changed; or a still that stands
// for it (the poster).
class Screen {
 public:
  explicit Screen(const platform::VideoAdapter& video) : video_(&video) {}
  explicit Screen(IndexedFrame still);
  const IndexedFrame& Get();
  // The read-out Get last gave, numbered across every screen of the process:
  // what a sink made of another is stale, whichever screen it came from.
  std::uint64_t readouts() const { return readouts_; }

 private:
  const platform::VideoAdapter* video_ = nullptr;  // none for a still
  IndexedFrame frame_;
  std::uint64_t change_count_ = UINT64_MAX;  // the adapter's, when frame_ was read out
  std::uint64_t readouts_ = 0;
};

class Sink;

// Plays the show once more from its start into `sink`, saying nothing (the
// first play has said all), with the progress bar if asked; the message of
// the failure that ended it, or empty.
using PlayAgain = std::function<std::string(Sink& sink, bool progress)>;

class Sink {
 public:
  virtual ~Sink() = default;
  // The screen stands as it is over [from_ms, to_ms) of the recording's time.
  // False when it failed, with the message in `error`, or the recording is to stop.
  virtual bool Frame(Screen& screen, std::uint64_t from_ms, std::uint64_t to_ms,
                     std::string& error) = 0;
  // The recording ends at end_ms; a sink that has had no frame takes the
  // screen the show ended on.
  virtual bool Finish(Screen& screen, std::uint64_t end_ms, std::string& error) = 0;
  // Whether the output is made by Encode, in plays of its own, which then
  // show the progress: a video's first play only counts its frames.
  virtual bool PlaysAgain() const { return false; }
  virtual bool Encode(const PlayAgain& play_again, std::string& error);
  // The frames in the output.
  virtual std::uint64_t frames() const = 0;
};

// What a sink is made with.
struct SinkSettings {
  const StagedOutput* output = nullptr;   // where it writes; its target() names it in messages
  int width = 640, height = 480;          // the canvas
  int fps = 0;                            // the kind's frame rate, if it has one
  bool loop = true;                       // a GIF plays for ever; false: once
  const IndexedFrame* poster = nullptr;   // the lit card the output opens on, if it has one
  bool progress = false;                  // the recording shows a progress bar
  std::function<int()> stop_signal;       // the signal the recording is to stop by, 0 if none
  std::function<void(int)> request_stop;  // stops the recording as if by that signal
  const GifShare* gif_share = nullptr;    // a GIF's share of the frames only, if given
};

struct OutputKind {
  const char* extension;  // in lower case, ".gif"; nullptr: a folder
  StagedOutput::Shape shape;
  int scale;  // the canvas's scale without --scale
  int fps;    // the frame rate without --fps; 0 for a kind with a grid of its own
  // The sink, or nullptr with the message in `error`.
  std::unique_ptr<Sink> (*make)(const SinkSettings& settings, std::string& error);
  const char* help;     // how --help names it
  const char* refusal;  // how the refusal of a name names it; nullptr: the extension
};

// A snapshot's file: false with why in `reason`.
using WriteImage = bool (*)(const std::string& path, const IndexedFrame& frame,
                            std::string& reason);

// What a build of the recorder writes: its kinds of output, and its snapshots.
struct Formats {
  std::span<const OutputKind> kinds;
  WriteImage write_snapshot = nullptr;
};

// The kind `output` names: nullptr for no output (an empty name), and for a
// name that asks for no kind there is, with why in `refusal`.
const OutputKind* KindOf(const std::string& output, std::span<const OutputKind> kinds,
                         std::string& refusal);

// The items of a sentence's list: "a, b or c".
std::string Listed(const std::vector<std::string>& items);

// Draws the progress bar over the line it stands on: the part done (0 to 1)
// and the seconds of show it stands for.
void DrawProgress(double part, double seconds);

}  // namespace record
