// The 33 light bulbs on the tree: lit, colour-cycled, run and blinked.
#pragma once

namespace winter {

// The lights' globals as at program load.
void ResetTreeLightsState();

void TreeLightsShow();

}  // namespace winter
