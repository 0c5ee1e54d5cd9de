// The card's picture: a photo made into one, or our painted fir tree.
#pragma once

#include <filesystem>
#include <optional>

#include "assets/card_link.h"
#include "assets/card_picture.h"
#include "made_card.h"

namespace make {

// SAPIN640.BMP of the photo (our painted fir tree without one) into
// `picture`, checked as the show draws it, and the photo's area as the
// picture takes it into `link_photo` when that is given (for the card's
// link); the exit status, after saying why, when it could not be made or a
// stop signal came.
std::optional<int> MakePicture(const std::optional<std::filesystem::path>& photo,
                               const assets::PictureOptions& options, Bytes& picture,
                               std::optional<assets::LinkPhoto>* link_photo = nullptr);

}  // namespace make
