// PNG frames into a folder: frame-000001.png... one a frame at the frame
// rate, a frame like the one before it the same file under a second name.
#pragma once

#include <memory>
#include <string>

#include "sink.h"

namespace record {

std::unique_ptr<Sink> MakePngFolderSink(const SinkSettings& settings, std::string& error);

}  // namespace record
