// Times one phase of the show on the virtual clock: graphics started as the
// show starts it, then only the phase's own computing is measured.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/graphics_startup.h"
#include "show/show_sequence.h"

namespace bench {

struct TimedPhase {
  std::int16_t svga_mode;
  void (*phase)();
};

// The median over `runs` fresh machines started in `dir`, or a negative
// number when graphics could not start.
inline double MedianPhaseMs(TimedPhase timed, const std::filesystem::path& dir, int runs) {
  std::vector<double> times_ms;
  for (int i = 0; i < runs; ++i) {
    platform::VirtualHost host;
    platform::Machine machine(host, "/", dir);
    double compute_ms = 0;
    const int code = platform::RunProgram(machine, [&] {
      show::InitPaths();
      show::SvgaMode = timed.svga_mode;
      show::StartGraphics();
      const auto start = std::chrono::steady_clock::now();
      timed.phase();
      compute_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      show::GraphicsExitHook();
    });
    if (code != 0) return -1;
    times_ms.push_back(compute_ms);
  }
  std::sort(times_ms.begin(), times_ms.end());
  return times_ms[times_ms.size() / 2];
}

}  // namespace bench
