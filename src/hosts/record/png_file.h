// The recorder's PNG files: a frame as an indexed PNG with its own palette,
// the one place that writes through libpng.
#pragma once

#include <string>

#include "scaling.h"

namespace record {

// False with why in `reason` (the failed write's errno as text, so that a
// full disk or a file size limit is named as such).
bool WriteIndexedPng(const std::string& path, const IndexedFrame& frame, std::string& reason);

}  // namespace record
