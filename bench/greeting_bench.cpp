// One particle greeting on the virtual clock: how long its drawing takes on
// this machine, without its 5180 ms of waits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "greeting/particle_greeting.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/graphics_startup.h"
#include "show/show_sequence.h"

namespace {

std::int16_t g_kind = 1;
double g_compute_ms = 0;

// Graphics as the show sets it up for a greeting, then one timed greeting.
void TimedGreeting() {
  show::InitPaths();
  show::SvgaMode = 0;
  show::StartGraphics();
  const auto start = std::chrono::steady_clock::now();
  greeting::ParticleGreeting(g_kind);
  g_compute_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  show::GraphicsExitHook();
}

// The median over `runs`, or a negative number when graphics could not start.
double MedianMs(std::int16_t kind, const std::filesystem::path& dir, int runs) {
  std::vector<double> times_ms;
  g_kind = kind;
  for (int i = 0; i < runs; ++i) {
    platform::VirtualHost host;
    platform::Machine machine(host, "/", dir);
    if (platform::RunProgram(machine, TimedGreeting) != 0) return -1;
    times_ms.push_back(g_compute_ms);
  }
  std::sort(times_ms.begin(), times_ms.end());
  return times_ms[times_ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : YULE_RUN_DIR;
  constexpr int kRuns = 21;
  for (std::int16_t kind = 1; kind <= 2; ++kind) {
    const double median_ms = MedianMs(kind, dir, kRuns);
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
