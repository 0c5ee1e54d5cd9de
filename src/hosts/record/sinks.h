// The kinds of output the desktop recorder writes, one row each: a new
// format is a sink of its own and a row here.
#pragma once

#include <string>

#include "sink.h"

namespace record {

// The desktop's kinds of output, and its snapshots as PNG.
const Formats& DesktopFormats();

// Why an output name is refused (it asks for no kind the recorder writes), or
// empty when it is good.
std::string OutputRefusal(const std::string& output);

// The --help lines of -o, which list the kinds.
std::string OutputHelp();

}  // namespace record
