// The one-file card: the card player with the card's words and picture in its
// data element, which the page reads before it plays.
#pragma once

#include "made_card.h"

namespace make {

// Writes the one-file card of `card` to `output`: the exit status, after
// saying what was written or why not.
int WriteHtmlCard(const MadeCard& card, const OutputOptions& options);

}  // namespace make
