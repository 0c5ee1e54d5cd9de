// A video's frame times as ffprobe reads them, and what is wrong with them.
// A screen that stands still is one frame shown for as long, so a video has a
// frame for each change of the screen, each at its own place on the grid.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "record/recorder_run.h"

namespace video_probe {

namespace fs = std::filesystem;

// The packet times of the video's stream in its time base, in order, those of
// its keyframes, where the last frame ends, and that time base's numerator
// and denominator.
struct Times {
  std::vector<long long> pts, keys;
  long long end = 0;
  long long num = 0, den = 0;
};

inline Times Probe(const fs::path& video) {
  Times times;
  const fs::path out = video.string() + ".probe";
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_entries "
      "stream=time_base:packet=pts,duration,flags -of default=nw=1 '" +
      video.string() + "' >'" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return times;
  std::istringstream lines(recorder_run::Slurp(out));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pts=", 0) == 0) times.pts.push_back(std::stoll(line.substr(4)));
    if (line.rfind("duration=", 0) == 0 && !times.pts.empty() && line != "duration=N/A") {
      times.end = std::max(times.end, times.pts.back() + std::stoll(line.substr(9)));
    }
    if (line.rfind("flags=K", 0) == 0 && !times.pts.empty()) times.keys.push_back(times.pts.back());
    if (line.rfind("time_base=", 0) == 0) {
      std::sscanf(line.c_str(), "time_base=%lld/%lld", &times.num, &times.den);
    }
  }
  std::sort(times.pts.begin(), times.pts.end());
  std::sort(times.keys.begin(), times.keys.end());
  return times;
}

// What is wrong with the times of a video of `frames` frames at fps, or
// empty: each frame it holds is frame k of the grid, shown from k/fps, in
// order from frame 0, and the last is shown up to frames/fps. Exactly, in a
// time base that holds k/fps (an MP4's), else to the nearest tick (a WebM's
// milliseconds), as a video made in one piece has it.
inline std::string GridFault(const Times& times, long long fps, long long frames) {
  if (times.pts.empty() || times.den == 0) return "no frames";
  // k/fps s in ticks of num/den s, rounded half up; and the k nearest a tick.
  const auto tick = [&](long long k) { return (k * times.den * 2 / (fps * times.num) + 1) / 2; };
  const auto nearest = [&](long long t) { return (t * fps * times.num * 2 / times.den + 1) / 2; };
  long long before = -1;
  for (std::size_t i = 0; i < times.pts.size(); ++i) {
    const long long k = nearest(times.pts[i]);
    if (tick(k) != times.pts[i] || k <= before || (i == 0 && k != 0) || k >= frames) {
      return "frame " + std::to_string(i) + " at " + std::to_string(times.pts[i]) + " of " +
             std::to_string(times.num) + "/" + std::to_string(times.den) +
             " s is not a frame of the grid after frame " + std::to_string(before);
    }
    before = k;
  }
  const bool exact = times.den % (fps * times.num) == 0;
  if (exact ? times.end != tick(frames) : std::llabs(times.end - tick(frames)) > 1) {
    return "the last frame ends at " + std::to_string(times.end) + ", not " +
           std::to_string(tick(frames));
  }
  return "";
}

// The longest stretch of the video without a keyframe, in seconds.
inline double LongestKeyframeGap(const Times& times) {
  if (times.keys.empty() || times.den == 0) return 1e9;
  long long gap = times.keys.front() - times.pts.front();
  for (std::size_t i = 1; i < times.keys.size(); ++i) {
    gap = std::max(gap, times.keys[i] - times.keys[i - 1]);
  }
  gap = std::max(gap, times.end - times.keys.back());
  return static_cast<double>(gap * times.num) / static_cast<double>(times.den);
}

}  // namespace video_probe
