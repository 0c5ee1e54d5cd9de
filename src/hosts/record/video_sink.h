// Video output: the screen on the frame grid as yuv420p frames for ffmpeg. The
// first play only counts the frames; Encode then plays the show again for
// them, in one ffmpeg or in parts side by side (parallel_video.h).
#pragma once

#include <memory>
#include <string>

#include "sink.h"
#include "video_encoder.h"

namespace record {

// The sink, or nullptr with the message in `error` for an output the format
// cannot be written to (an MP4 to a FIFO, a video to a terminal).
std::unique_ptr<Sink> MakeVideoSink(const SinkSettings& settings, VideoEncoder::Format format,
                                    std::string& error);

}  // namespace record
