// The card a desktop program plays: the words file of its start folder, and
// over it the texts its command line gives, normalised to NFC first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/cli.h"
#include "hosts/common/start_dir.h"
#include "show/card.h"

namespace hosts {

// The most a words file may hold; a card's words take far less.
inline constexpr std::size_t kMaxWordsFileBytes = 64 * 1024;

// The card for a show started at `place` with the command line's `common`;
// nothing, with the one-line reason in `error`, when a text is refused. What
// the typing was folded to goes into `folds`, a line each.
std::optional<show::Card> CardFor(const StartPlace& place, const cli::Common& common,
                                  std::string& error, std::vector<std::string>* folds = nullptr);

// The texts the command line gives, normalised to NFC and checked, over those
// of `card`; into `normalized` too as taken, what the typing was folded to
// into `folds`. Returns the one-line refusal (naming the option), or empty; a
// refused text leaves the card's as it was.
std::string TakeGivenTexts(const cli::Common& common, show::Card& card,
                           assets::GivenTexts& normalized, assets::Folds* folds = nullptr);

// UTF-8 in Unicode's composed form (NFC), so that an "ë" typed as "e" and a
// combining diaeresis is the one character code page 437 has. Text that is not
// UTF-8 is given back as it is, for the words' checks to point at.
std::string NormalizedNfc(std::string_view utf8);

}  // namespace hosts
