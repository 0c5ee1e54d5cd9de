// The photo the site's maker made its last picture of, as a link carries it.
#pragma once

#include "assets/card_link.h"

namespace hosts {

// The maker notes each picture's photo area here; a link of the card made
// from it carries it.
void NoteMadePhoto(assets::LinkPhoto photo);

}  // namespace hosts
