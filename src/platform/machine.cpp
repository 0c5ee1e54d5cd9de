// The emulated PC: its parts and its power-on.
#include "machine.h"

#include "graph_state.h"

namespace platform {

Machine::Machine(Host& host_in, std::filesystem::path drive_c, std::filesystem::path start)
    : host(host_in),
      files(std::move(drive_c), std::move(start)),
      graph(std::make_unique<GraphState>()) {}

Machine::~Machine() = default;

// One place for every part, so that a part added to the machine is reset with
// the rest: each gets a fresh value of its own type, except the adapter, which
// keeps its megabyte of memory and its change count (a host redraws on a new
// count) and is switched to mode 3 as the BIOS does at power-on, and the
// files, whose drives keep what the host put on them.
void Machine::PowerOn() {
  video.PowerOn();
  keyboard = KeyboardBuffer();
  console = Console();
  files.PowerOn();
  *graph = GraphState();
  exit_slot = nullptr;
  random_seed = 0;
  requested_end_.reset();
  ended_in_error = false;
}

}  // namespace platform
