// The kinds of output the page's recorder writes: a GIF and a video's
// frames, no snapshots.
#pragma once

#include "hosts/record/sink.h"

namespace hosts {

const record::Formats& WebFormats();

}  // namespace hosts
