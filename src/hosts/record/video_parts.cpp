// The parts of a video: their stretches of the frame grid, shared out by the
// work each sends, and their leads and tails.
#include "video_parts.h"

#include <algorithm>
#include <numeric>

#include "h264_settings.h"

namespace record {
namespace {

// A video is encoded in up to this many parts side by side, each of this many
// frames at least: an encoder keeps only a few cores busy, and every part
// costs a keyframe, a play of the show and an ffmpeg of its own.
constexpr int kMostParts = 8;
constexpr std::uint64_t kFewestPartFrames = 100;

// Where each part begins, in frames of the grid (each ends where the next
// begins). Each but the last is a whole number of milliseconds long, so that
// the join, which places each part after the length of those before it in
// milliseconds, puts frame k at exactly k/fps at every frame rate. In a video
// of parts as long as the longest keyframe gap or more, each is a whole number
// of gaps, so that the keyframe each part starts with falls where the
// encoder's own would: the video has as many keyframes on two cores as on
// fifteen. Those gaps are shared out by the frames each will send (a still
// screen sends none), so that the parts take about as long as each other:
// the lights hold still for a second at a time, the snow moves every frame.
std::vector<std::uint64_t> PartStarts(std::uint64_t total, int count, std::uint64_t fps,
                                      const std::vector<std::uint64_t>& sent_per_gap) {
  const std::uint64_t gap = fps * h264::kLongestKeyframeGapS;
  const auto n = static_cast<std::uint64_t>(count);
  const std::uint64_t per = (total + n - 1) / n;
  std::vector<std::uint64_t> starts;
  if (per < gap) {
    const std::uint64_t unit = fps / std::gcd(fps, std::uint64_t{1000});
    const std::uint64_t step = (per + unit - 1) / unit * unit;
    for (std::uint64_t begin = 0; begin < total; begin += step) starts.push_back(begin);
    return starts;
  }
  // The work of each gap; one not counted is taken to send every frame.
  std::vector<std::uint64_t> work((total + gap - 1) / gap, gap);
  std::copy_n(sent_per_gap.begin(), std::min(sent_per_gap.size(), work.size()), work.begin());
  // Gaps taken in order while a part's work stays within `most`: the parts
  // that makes, each beginning at its first gap.
  const auto packed = [&](std::uint64_t most) {
    std::vector<std::uint64_t> begins;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
      if (begins.empty() || sum + work[i] > most) {
        begins.push_back(i * gap);
        sum = 0;
      }
      sum += work[i];
    }
    return begins;
  };
  // The least work a part may have that still packs into `count` parts.
  std::uint64_t low = *std::max_element(work.begin(), work.end());
  std::uint64_t high = std::accumulate(work.begin(), work.end(), std::uint64_t{0});
  while (low < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    if (packed(mid).size() <= n) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return packed(low);
}

}  // namespace

bool IsPartKeyframe(std::uint64_t at, std::uint64_t lead, std::uint64_t gap) {
  return at == 0 || (at >= lead && (at - lead) % gap == 0);
}

int PartsFor(std::uint64_t total, int cores) {
  const std::uint64_t most = static_cast<std::uint64_t>(std::clamp(cores, 1, kMostParts));
  return static_cast<int>(std::clamp<std::uint64_t>(total / kFewestPartFrames, 1, most));
}

std::vector<PartPlan> PlanParts(std::uint64_t total, int count, int fps,
                                const std::vector<std::uint64_t>& changes) {
  const auto rate = static_cast<std::uint64_t>(fps);
  const std::uint64_t gap = rate * h264::kLongestKeyframeGapS;
  std::vector<std::uint64_t> sent_per_gap((total + gap - 1) / gap, 1);  // each its keyframe
  for (const std::uint64_t at : changes) {
    if (at < total) sent_per_gap[at / gap] += at % gap != 0;
  }
  std::vector<std::uint64_t> starts = PartStarts(total, count, rate, sent_per_gap);
  starts.push_back(total);
  // A part after the first leads in with the frames before it, and one
  // before the last runs on into the next: at least a second, and as many
  // frames sent as the encoder takes to settle (its quality rises over the
  // first 30 or so; at 25 its first keyframe is 20 % smaller and 2 dB worse)
  // and looks ahead past the cut, however long the screen stands still.
  constexpr std::size_t kSettleFrames = 50;
  const std::uint64_t unit = rate / std::gcd(rate, std::uint64_t{1000});
  const auto first_after = [&](std::uint64_t at) {
    return static_cast<std::size_t>(std::lower_bound(changes.begin(), changes.end(), at) -
                                    changes.begin());
  };
  std::vector<PartPlan> plans;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    PartPlan plan;
    plan.begin = starts[i];
    plan.end = starts[i + 1];
    // From the change kSettleFrames before the begin, in whole milliseconds
    // (the begin is on that grid of `unit` frames, so the lead stays within it).
    if (plan.begin >= rate) {
      const std::size_t before = first_after(plan.begin);
      const std::uint64_t from = before >= kSettleFrames ? changes[before - kSettleFrames] : 0;
      plan.lead =
          std::min(plan.begin, (std::max(rate, plan.begin - from) + unit - 1) / unit * unit);
    }
    if (i + 2 < starts.size()) {
      const std::size_t after = first_after(plan.end) + kSettleFrames;
      const std::uint64_t to = after < changes.size() ? changes[after] : total;
      plan.tail = std::min(total - plan.end, std::max(rate, to - plan.end));
    }
    plans.push_back(plan);
  }
  return plans;
}

}  // namespace record
