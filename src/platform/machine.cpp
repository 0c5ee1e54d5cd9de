// The emulated PC: its parts, its power-on, the run of a program on it and
// the host's share of the machine's attention.
#include "machine.h"

#include <cassert>

#include "graph_state.h"

namespace platform {
namespace {

// The machine that RunProgram has installed; runs may nest.
Machine* g_current = nullptr;

}  // namespace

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
  runtime = RuntimeState();
  requested_end_.reset();
}

Machine& Pc() {
  assert(g_current != nullptr && "the show runs only inside RunProgram");
  return *g_current;
}

int RunProgram(Machine& machine, const std::function<void()>& body) {
  Machine* const outer = g_current;
  g_current = &machine;
  machine.PowerOn();
  NoteHostAttended(machine);

  ProgramEnd end;
  try {
    body();
  } catch (const ProgramEnd& thrown) {
    end = thrown;
  }
  const int code = CloseProgram(machine, end);
  if (machine.observer) machine.observer->OnExit(code);
  g_current = outer;
  return code;
}

void EndIfRequested(const Machine& machine) {
  if (const std::optional<int> code = machine.requested_end()) EndProgram(*code);
}

void PollHost() {
  Machine& machine = Pc();
  machine.host.Poll(machine);
  NoteHostAttended(machine);
  EndIfRequested(machine);
}

void NoteHostAttended(Machine& machine) {
  machine.runtime.busy_left = kBusyUnits;
  machine.runtime.polled_at_ms = machine.host.NowMs();
}

void PollHostWhenBusy(Machine& machine) {
  machine.runtime.busy_left = kBusyUnits;
  if (machine.host.EndWhileBusy(machine)) EndIfRequested(machine);
  if (machine.host.NowMs() - machine.runtime.polled_at_ms >= kBusyPollMs) PollHost();
}

}  // namespace platform
