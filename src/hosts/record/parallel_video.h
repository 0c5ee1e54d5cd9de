// A long video encoded in parts side by side: each part a process of its own
// that plays the show again for its stretch of frames into its own ffmpeg,
// then ffmpeg joins the parts without encoding them again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/common/staged_output.h"
#include "sink.h"
#include "video_encoder.h"

namespace record {

// Encodes frames [begin, end) of the video's frame grid to path, after the
// video.lead frames before them and the video.tail after, telling `sent` of each frame of [begin,
// end) sent (when it is set); the message of its failure, or empty.
using EncodeStretch = std::function<std::string(
    const std::string& path, const VideoEncoder::Settings& video, std::uint64_t begin,
    std::uint64_t end, const std::function<void()>& sent, bool progress)>;

// How many parts `total` frames into `output` are best encoded in; 1: in one ffmpeg.
int PartCount(const StagedOutput& output, std::uint64_t total);

// The video of `total` frames in up to `count` parts into settings.output,
// each part's stretch encoded by `encode` in a process of its own; the message
// of the failure, or empty. A part stopped by a signal stops the recording.
// `changes` are the frames, in order, at which the screen changes (which are
// sent), for sharing the work out evenly and for the parts' leads and tails.
// The joined MP4 carries the PNG file `cover` as its cover, when one is named.
std::string EncodeInParts(const SinkSettings& settings, VideoEncoder::Format format, int count,
                          std::uint64_t total, const std::vector<std::uint64_t>& changes,
                          const EncodeStretch& encode, const std::string& cover);

}  // namespace record
