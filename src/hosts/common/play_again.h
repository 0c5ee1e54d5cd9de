// Whether a looped show starts over on a new PC: the rule of --loop, apart
// from the window so that it is tried on the virtual clock.
#pragma once

#include "platform/machine.h"

namespace hosts {

// Only a play that ended on its own starts over. A key the show saw (it ends
// the lights, or cuts the closing snow short, and stays in the buffer since
// the show never reads it), a closed window, a signal and every failure end
// the loops, with the code that play ended with.
inline bool PlayAgain(const platform::Machine& machine, int code) {
  return code == 0 && !machine.requested_end() && machine.keyboard.Empty() &&
         !machine.runtime.ended_in_error;
}

}  // namespace hosts
