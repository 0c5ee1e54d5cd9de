// yulecard: plays the holiday greeting show in a window.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/machine.h"
#include "sdl_host.h"
#include "show/show_sequence.h"

namespace {

void OnSignal(int signal) {
  hosts::SdlHost::RequestEnd(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::printf("usage: yulecard  (plays the holiday greeting show; a key ends the lights)\n");
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("yulecard %s\n", YULE_VERSION);
      return 0;
    }
    std::fprintf(stderr, "yulecard: unexpected argument '%s' (try --help)\n", argv[1]);
    return 2;
  }

  // Before the window opens, so that a signal at any time after it appears ends the show
  // through the exit chain.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  hosts::SdlHost host;
  if (!host.Open()) {
    std::fprintf(stderr, "yulecard: %s\n", host.error().c_str());
    return 1;
  }

  std::error_code error;
  const std::filesystem::path start = std::filesystem::current_path(error);
  platform::Machine machine(host, "/", error ? std::filesystem::path("/") : start);
  host.Attach(machine);
  return platform::RunProgram(machine, show::ShowSequence);
}
