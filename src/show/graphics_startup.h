// Entering 256-colour graphics through the Svga256 user driver, and leaving it
// on every way out of the program.
#pragma once

#include <cstdint>

namespace show {

std::int16_t DetectVga256();
void StartGraphics();
void GraphicsExitHook();

}  // namespace show
