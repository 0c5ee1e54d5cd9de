// How a desktop program that plays the show starts it: the start place, the
// card for it, the word about a picture not as meant, and the stop signals.
#pragma once

#include <optional>

#include "hosts/common/cli.h"
#include "hosts/common/signals.h"
#include "hosts/common/start_place.h"
#include "show/card.h"

namespace hosts {

struct DesktopStart {
  StartPlace place;
  show::Card card;
};

// The place and card for the command line's `common`, after saying on
// standard error, after `program`'s name, what is to be said of its picture;
// stop signals are caught from then on, with `calls` for a blocked call.
// Nothing, after saying why, when the words are refused: exit status 2.
std::optional<DesktopStart> StartDesktop(const char* program, const cli::Common& common,
                                         BlockedCalls calls);

}  // namespace hosts
