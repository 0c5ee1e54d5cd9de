// The pace of the show's waits on a real clock, for the window and the page
// alike: a wait ends at its deadline, and what one overslept is taken off the
// next, so that the show keeps the pace of its waits over thousands of them.
// Header only, so that the page's program needs no library of the desktop's.
#pragma once

#include <algorithm>
#include <cstdint>

namespace hosts {

class WaitPace {
 public:
  // At most this much of an oversleep is made up by the next wait. A page's
  // timers wake later than the window's sleeps (a few ms against under one,
  // on a loaded machine), and later still by a frame of the browser's (17 ms
  // at 60 Hz) on a slow device, which a bound of 20 ms would soon lose for
  // good; made up at once, 40 ms is one of the lights' own steps. A stall
  // longer than this (a suspended laptop, a page in the background) is lost
  // as a slow PC would lose it, instead of making the show race after it.
  static constexpr std::int64_t kMaxCatchUpUs = 40'000;

  // When a wait of `ms` that begins at `now_us` is to end.
  std::int64_t Deadline(std::int64_t now_us, std::uint32_t ms) const {
    return now_us + std::int64_t{ms} * 1000 - overslept_us_;
  }
  // The wait that was to end at `deadline_us` ended at `now_us`.
  void Ended(std::int64_t deadline_us, std::int64_t now_us) {
    overslept_us_ = std::clamp<std::int64_t>(now_us - deadline_us, 0, kMaxCatchUpUs);
  }
  // A play starts over: nothing is owed.
  void Restart() { overslept_us_ = 0; }

 private:
  std::int64_t overslept_us_ = 0;
};

}  // namespace hosts
