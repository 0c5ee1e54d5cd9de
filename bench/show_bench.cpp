// The whole show on the virtual clock: how long its computing takes on this
// machine, without any of its 111.6 s of waits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/show_sequence.h"

// Runs the show repeatedly, each time on a new host and machine, and prints the median and fastest
// real time beside the virtual time that passed. The exit code and virtual time come from the last
// run.
int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : YULE_RUN_DIR;
  // Odd, so the median is one measured run: index 7 of the 15 sorted times.
  constexpr int kRuns = 15;
  std::vector<double> times_ms;
  int code = 0;
  std::uint64_t virtual_ms = 0;
  for (int i = 0; i < kRuns; ++i) {
    platform::VirtualHost host;
    platform::Machine machine(host, "/", dir);
    const auto start = std::chrono::steady_clock::now();
    code = platform::RunProgram(machine, show::ShowSequence);
    times_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // The host is new in each run, so this is one show's time, not a running total.
    virtual_ms = host.NowMs();
  }
  std::sort(times_ms.begin(), times_ms.end());
  std::printf(
      "whole show on the virtual clock: %.2f ms compute (median of %d, min %.2f), "
      "%.3f s of show, exit code %d (target: at most 5 ms)\n",
      times_ms[kRuns / 2], kRuns, times_ms[0], static_cast<double>(virtual_ms) / 1000.0, code);
  return 0;
}
