// One snowfall and one tree lights show on the virtual clock: how long their
// drawing takes on this machine, without their waits (4.5 s and 96.16 s).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/graphics_startup.h"
#include "show/show_sequence.h"
#include "winter/snowfall.h"
#include "winter/tree_lights.h"

namespace {

void (*g_phase)() = nullptr;
double g_compute_ms = 0;

// Graphics as the show has it for the winter scene, then one timed phase.
void TimedPhase() {
  show::InitPaths();
  show::SvgaMode = 2;
  show::StartGraphics();
  const auto start = std::chrono::steady_clock::now();
  g_phase();
  g_compute_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  show::GraphicsExitHook();
}

// The median over `runs`, or a negative number when graphics could not start.
double MedianMs(void (*phase)(), const std::filesystem::path& dir, int runs) {
  std::vector<double> times_ms;
  g_phase = phase;
  for (int i = 0; i < runs; ++i) {
    platform::VirtualHost host;
    platform::Machine machine(host, "/", dir);
    if (platform::RunProgram(machine, TimedPhase) != 0) return -1;
    times_ms.push_back(g_compute_ms);
  }
  std::sort(times_ms.begin(), times_ms.end());
  return times_ms[times_ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : YULE_RUN_DIR;
  constexpr int kRuns = 11;
  struct Phase {
    const char* name;
    void (*run)();
  };
  const Phase phases[] = {{"snowfall (300 frames)", winter::Snowfall},
                          {"tree lights show with its closing snowfall", winter::TreeLightsShow}};
  for (const Phase& phase : phases) {
    const double median_ms = MedianMs(phase.run, dir, kRuns);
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
