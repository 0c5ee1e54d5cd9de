// The card yulecard-make makes from its command line: from a link, or from
// the texts and the photo.
#pragma once

#include <optional>

#include "assets/card_link.h"
#include "hosts/common/cli.h"
#include "made_card.h"

namespace make {

// The card's words and picture, from a link or from the texts and the photo
// (its area kept for a link when one is to be printed); the exit status,
// after saying why, when there is none.
std::optional<int> MakeCard(const Options& options, const hosts::cli::Common& common,
                            MadeCard& card, std::optional<assets::LinkPhoto>& link_photo);

}  // namespace make
