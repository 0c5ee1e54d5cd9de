// The GIF output: the screen on a 20 ms grid, scaled to the canvas, through
// the GIF writer.
#pragma once

#include <memory>
#include <string>

#include "sink.h"

namespace record {

std::unique_ptr<Sink> MakeGifSink(const SinkSettings& settings, std::string& error);

}  // namespace record
