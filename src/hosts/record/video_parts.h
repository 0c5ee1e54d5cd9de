// How a long video is cut into parts encoded side by side (the desktop's in
// processes, the page's in workers): where each begins and ends on the frame
// grid, and the frames it leads in and runs on with, which the join leaves out.
#pragma once

#include <cstdint>
#include <vector>

namespace record {

struct PartPlan {
  std::uint64_t begin = 0, end = 0;  // the part's own frames, [begin, end)
  std::uint64_t lead = 0;            // frames before begin it is encoded with
  std::uint64_t tail = 0;            // and after end
};

// Whether frame `at` of a part, counted from its first (the lead's), is one
// of its keyframes: its first, and every `gap` frames from where the lead
// ends. The sink sends these frames even when the screen has not changed.
bool IsPartKeyframe(std::uint64_t at, std::uint64_t lead, std::uint64_t gap);

// How many parts `total` frames are best encoded in with `cores` processors; 1: whole.
int PartsFor(std::uint64_t total, int cores);

// The parts of a video of `total` frames at `fps`, up to `count` of them;
// `changes` are the frames, in order, at which the screen changes (which are
// sent), for sharing the work out evenly and for the leads and tails.
std::vector<PartPlan> PlanParts(std::uint64_t total, int count, int fps,
                                const std::vector<std::uint64_t>& changes);

}  // namespace record
