// The 33 light bulbs on the tree: lit, colour-cycled, run and blinked.
#pragma once

namespace winter {

void TreeLightsShow();

}  // namespace winter
