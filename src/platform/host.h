// What the emulated PC needs from the real machine around it: time, and the
// events (keys, a closed window) that arrive while time passes.
#pragma once

#include <cstdint>

namespace platform {

class Host {
 public:
  virtual ~Host() = default;

  // Milliseconds since the program started, on this host's clock.
  virtual std::uint64_t NowMs() = 0;
  // Lets ms milliseconds pass, taking in host events meanwhile. Never spins.
  virtual void Sleep(std::uint32_t ms) = 0;
  // Takes in pending host events without waiting.
  virtual void Poll() = 0;
  // The console needs a key and the keyboard buffer is empty: blocks until a
  // host event has arrived. A host that can never deliver one again (input
  // used up or closed) returns false, and the console reports a read error.
  virtual bool WaitForInput() = 0;
};

}  // namespace platform
