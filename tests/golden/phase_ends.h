// The tests' one expectation of the show's pace without a key: the wait
// (counted from 1) that closes each phase, and the length of the whole show.
// The waits follow from the show's fixed pace; the golden test holds the show
// and its own timeline to them, other tests take the length from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace golden {

inline constexpr std::uint64_t kShowMs = 111620;
inline constexpr std::size_t kShowWaits = 1682;

struct PhaseEnd {
  const char* name;
  std::size_t wait_number;
};

inline std::vector<PhaseEnd> PhaseEnds() {
  std::vector<PhaseEnd> ends = {
      {"opening greeting", 244},  // 600, then 800, 500, 240 × 12, 1000
      {"picture and first snow frame", 245},
      {"first snowfall", 544},  // 300 × 15
      {"lights phase 1", 545},  // 600
      {"lights phase 2", 749},  // 6 × (33 × 70 + 1000)
  };
  static const char* const kNames[] = {
      "lights phase 3", "lights phase 4", "lights phase 5",  "lights phase 6",  "lights phase 7",
      "lights phase 8", "lights phase 9", "lights phase 10", "lights phase 11", "lights phase 12"};
  for (std::size_t i = 0; i < 10; ++i) ends.push_back({kNames[i], 749 + 34 * (i + 1)});
  static const char* const kBlinks[] = {"lights phase 13", "lights phase 14", "lights phase 15",
                                        "lights phase 16", "lights phase 17"};
  for (std::size_t i = 0; i < 5; ++i) ends.push_back({kBlinks[i], 1089 + 10 * (i + 1)});
  ends.push_back({"closing snowfall", 1439});
  ends.push_back({"closing greeting", kShowWaits});
  return ends;
}

}  // namespace golden
