// Not written yet: the winter scene does nothing.
#include "winter/snowfall.h"
#include "winter/tree_lights.h"

namespace winter {
std::int16_t SnowFrame = 0;
void Snowfall() {}
void TreeLightsShow() {}
}  // namespace winter
