// Entering 256-colour graphics through the Svga256 user driver, and leaving it
// on every way out of the program.
#pragma once

#include <cstdint>

#include "platform/runtime.h"

namespace show {

extern std::int16_t SvgaMode;  // 0 (320×200) or 2 (640×480)
extern std::int16_t GraphDriver;
extern std::int16_t GraphMode;
extern std::int16_t GraphErrorCode;
extern platform::ExitProcedure SavedExitHook;

std::int16_t DetectVga256();
void StartGraphics();
void GraphicsExitHook();
// The globals above back to their values at program load.
void ResetGraphicsState();

}  // namespace show
