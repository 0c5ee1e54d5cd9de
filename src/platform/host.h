// What the emulated PC needs from the real machine around it: time, and the
// events (keys, a closed window) that arrive while time passes. The machine is
// given its host when it is made and hands itself to every call that may
// deliver events, so a host serves the machine it is handed and never looks
// for one; a host asks the program to end through Machine::RequestEnd.
#pragma once

#include <cstdint>

namespace platform {

class Machine;

class Host {
 public:
  virtual ~Host() = default;

  // Milliseconds on this host's clock; the runtime reads it to poll the host
  // during long work without a wait.
  virtual std::uint64_t NowMs() = 0;
  // Lets ms milliseconds pass, taking in host events meanwhile. Never spins;
  // may return early once an end is requested.
  virtual void Sleep(Machine& machine, std::uint32_t ms) = 0;
  // Takes in pending host events without waiting.
  virtual void Poll(Machine& machine) = 0;
  // The console needs a key and the keyboard buffer is empty: blocks until a
  // host event has arrived. A host that can never deliver one again (input
  // used up or closed) returns false, and the console reports a read error.
  virtual bool WaitForInput(Machine& machine) = 0;
  // Long work without a wait, every kBusyUnits units of it: true when the host
  // has just asked the program to end. For a host whose clock stands still
  // then (a virtual one), which the clock-paced poll never reaches, so that a
  // stop from outside still ends a huge picture's drawing. Runs every few
  // microseconds: a check of a flag, no more.
  virtual bool EndWhileBusy(Machine& /*machine*/) { return false; }
};

}  // namespace platform
