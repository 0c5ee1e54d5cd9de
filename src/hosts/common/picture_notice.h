// A word before the show when the start folder's picture is not one the show
// draws as meant: the show still draws it exactly as it reads it, and the
// viewer learns what they will see and how to make one that fits.
#pragma once

#include <string>

#include "hosts/common/start_place.h"

namespace hosts {

// The notice for the picture the show opens first in `place`, or empty when
// that picture is good or absent (the show then asks for one).
std::string PictureNotice(const StartPlace& place);

}  // namespace hosts
