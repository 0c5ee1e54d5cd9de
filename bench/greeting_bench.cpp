// One particle greeting on the virtual clock: how long its drawing takes on
// this machine, without its 5180 ms of waits.
#include <cstdio>
#include <filesystem>

#include "greeting/particle_greeting.h"
#include "phase_timer.h"

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : YULE_RUN_DIR;
  constexpr int kRuns = 21;
  const bench::TimedPhase greetings[] = {{0, [] { greeting::ParticleGreeting(1); }},
                                         {0, [] { greeting::ParticleGreeting(2); }}};
  for (int kind = 1; kind <= 2; ++kind) {
    const double median_ms = bench::MedianPhaseMs(greetings[kind - 1], dir, kRuns);
    if (median_ms < 0) {
      std::fprintf(stderr, "greeting-bench: graphics did not start; is SVGA256.BGI in %s?\n",
                   dir.c_str());
      return 1;
    }
    std::printf(
        "particle greeting %d on the virtual clock: %.2f ms compute (median of %d, "
        "target: under 5 ms)\n",
        kind, median_ms, kRuns);
  }
  return 0;
}
