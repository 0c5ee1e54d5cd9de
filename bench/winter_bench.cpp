// One snowfall and one tree lights show on the virtual clock: how long their
// drawing takes on this machine, without their waits (4.5 s and 96.16 s).
#include <cstdio>
#include <filesystem>

#include "phase_timer.h"
#include "winter/snowfall.h"
#include "winter/tree_lights.h"

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : YULE_RUN_DIR;
  constexpr int kRuns = 11;
  struct Phase {
    const char* name;
    bench::TimedPhase timed;
  };
  const Phase phases[] = {
      {"snowfall (300 frames)", {2, winter::Snowfall}},
      {"tree lights show with its closing snowfall", {2, winter::TreeLightsShow}}};
  for (const Phase& phase : phases) {
    const double median_ms = bench::MedianPhaseMs(phase.timed, dir, kRuns);
    if (median_ms < 0) {
      std::fprintf(stderr, "winter-bench: graphics did not start; is SVGA256.BGI in %s?\n",
                   dir.c_str());
      return 1;
    }
    std::printf("%s on the virtual clock: %.2f ms compute (median of %d)\n", phase.name, median_ms,
                kRuns);
  }
  return 0;
}
