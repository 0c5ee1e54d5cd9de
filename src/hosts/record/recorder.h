// The recorder: runs the show on the virtual clock and turns what the screen
// shows into a GIF, a video through ffmpeg, PNG frames, snapshots and a trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace record {

struct Options {
  std::string output;       // .gif, .mp4, .webm, or a folder for PNG frames; empty: none
  std::string dir;          // the directory the show starts in
  std::string lent_driver;  // not empty: a driver file seen in `dir`, which has none
  std::vector<std::uint64_t> keys_ms;
  std::vector<std::string> answers;
  std::optional<std::uint64_t> until_ms;
  std::vector<std::pair<std::uint64_t, std::string>> snapshots;  // time, PNG path
  std::string trace;
  int scale = 0;  // 0: 1
  int fps = 50;
  bool progress = false;
};

struct Outcome {
  int exit_code = 0;  // the show's
  std::uint64_t end_ms = 0;
  std::uint64_t frames = 0;  // frames written to the output
  std::string error;         // a host failure (output not writable, no ffmpeg)
};

Outcome Record(const Options& options);

}  // namespace record
