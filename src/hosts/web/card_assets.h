// The show's files the page's program makes itself (card_assets.cpp).
#pragma once

namespace hosts {

// Writes the driver file into the page's show folder, once: at the first
// play, so that it is not part of the page's start. False, said on the
// console, when it cannot be written (the show then says so too).
bool WriteShowDriver();

}  // namespace hosts
