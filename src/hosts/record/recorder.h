// The recorder: runs the show on the virtual clock and turns what the screen
// shows into a GIF, a video through ffmpeg, PNG frames, snapshots and a trace.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/start_place.h"
#include "show/card.h"
#include "show/show_timeline.h"

#include "sink.h"

namespace record {

// How long a recording with a poster (the lit card, the screen at
// show::kAllLitMs) shows it before the show: long enough to be seen, and its
// first frame is what a chat or a file manager shows.
constexpr std::uint64_t kPosterMs = 1'000;

struct Options {
  // The program the recording is made by: it names the temporaries, and
  // begins each line said on standard error when no `report` is given.
  std::string program;
  // Takes a line the recording says as the show plays (a prompt nobody
  // answers, a long still cut short), without the program's name.
  std::function<void(const std::string&)> report;
  // a name one of the kinds of output asks for (on the desktop .gif, .mp4,
  // .webm, or a folder for PNG frames: a name ending in '/' or an existing
  // folder); empty: none
  std::string output;
  hosts::StartPlace start;  // the folder the show starts in, and a driver lent to it
  show::Card card;          // the words and the picture; the original card unless given
  std::vector<std::uint64_t> keys_ms;
  std::vector<std::string> answers;
  std::optional<std::uint64_t> until_ms;
  std::vector<std::pair<std::uint64_t, std::string>> snapshots;  // time, PNG path
  bool snapshot_canvas = false;  // snapshots on the 4:3 canvas at scale, not the native screen
  std::string trace;
  int scale = 0;  // 0: the kind's own (2 for video, 1 otherwise)
  int fps = 0;    // 0: the kind's own (25 for video, 50 for PNG frames)
  // A GIF plays again and again; false: once.
  bool loop = true;
  // The output opens on the lit card for kPosterMs before the show (an MP4
  // also carries it as its cover); snapshots and the trace keep the show's time.
  bool poster = false;
  bool progress = false;
  // Told the part of the show done (0 to 1) as the first play passes each of
  // its seconds, for a host that shows the progress its own way.
  std::function<void(double)> on_progress;
  // The host's stop, polled as the show plays: the signal the recording is to
  // stop by, 0 to go on (none given: it never stops); and how a part of the
  // recording that a signal stopped stops all of it.
  std::function<int()> stop_signal;
  std::function<void(int)> request_stop;
  // A GIF written as this share of its frames, for JoinGifShares.
  std::optional<GifShare> gif_share;
};

struct Outcome {
  int exit_code = 0;  // the show's, or 128 + the signal that stopped the recording
  std::uint64_t end_ms = 0;
  std::uint64_t recorded_ms = 0;  // the output's length: end_ms less long stills cut short
  std::uint64_t frames = 0;       // frames in the output
  std::string error;              // a host failure (output not writable, no ffmpeg)
  int stopped_by = 0;             // the signal that stopped it; nothing was written
};

// Plays the show and writes every output, each complete or not at all: on an
// error or a stop the files named keep what they held before. The output is
// of the kind among `formats` its name asks for.
Outcome Record(const Options& options, const Formats& formats);

// What a program says of an outcome on standard error, after its name: how it
// was stopped ("stopped by SIGINT; no file was written"), and what a finished
// recording of `output` holds ("x.gif, 111.6 s of show, 1315 frames").
std::string StoppedText(const Outcome& outcome);
std::string RecordedText(const Outcome& outcome, const std::string& output);

}  // namespace record
