// The kinds of output the page's recorder writes: the GIF only, no snapshots.
#pragma once

#include "hosts/record/sink.h"

namespace hosts {

const record::Formats& WebFormats();

}  // namespace hosts
