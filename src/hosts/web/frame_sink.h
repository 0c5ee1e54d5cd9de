// The page's video sink: each new picture of the video's grid handed to the
// page, which encodes it with the browser's own encoder.
#pragma once

#include <memory>
#include <string>

#include "hosts/record/sink.h"

namespace hosts {

std::unique_ptr<record::Sink> MakeFrameSink(const record::SinkSettings& settings,
                                            std::string& error);

}  // namespace hosts
