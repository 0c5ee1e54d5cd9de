// The desktop's table of output kinds, and the texts made from it.
#include "sinks.h"

#include <vector>

#include "gif_sink.h"
#include "hosts/common/help_text.h"
#include "png_file.h"
#include "png_folder_sink.h"
#include "video_shape.h"
#include "video_sink.h"

namespace record {
namespace {

using Shape = StagedOutput::Shape;

// Video is at its own rate and scale without --fps and --scale (video_shape.h).
// A GIF has a grid of its own.
constexpr OutputKind kOutputKinds[] = {
    {".gif", Shape::kFile, 1, 0, MakeGifSink, ".gif", nullptr},
    {".mp4", Shape::kFile, kVideoScale, kVideoFps,
     [](const SinkSettings& settings, std::string& error) {
       return MakeVideoSink(settings, VideoEncoder::Format::kMp4, error);
     },
     ".mp4 (H.264)", nullptr},
    {".webm", Shape::kFile, kVideoScale, kVideoFps,
     [](const SinkSettings& settings, std::string& error) {
       return MakeVideoSink(settings, VideoEncoder::Format::kWebm, error);
     },
     ".webm (VP9, both through ffmpeg)", nullptr},
    {nullptr, Shape::kFolder, 1, 50, MakePngFolderSink,
     "a folder (a name ending in / or an existing folder) as PNG frames frame-000001.png... at "
     "--fps",
     "a folder for PNG frames (ending in /)"},
};

}  // namespace

const Formats& DesktopFormats() {
  static const Formats formats{kOutputKinds, WriteIndexedPng};
  return formats;
}

std::string OutputRefusal(const std::string& output) {
  std::string refusal;
  KindOf(output, kOutputKinds, refusal);
  return refusal;
}

std::string OutputHelp() {
  std::vector<std::string> files;
  std::string folders;
  for (const OutputKind& kind : kOutputKinds) {
    if (kind.shape == Shape::kFolder) {
      folders += std::string(", or to ") + kind.help;
    } else {
      files.emplace_back(kind.help);
    }
  }
  const std::string first = "  -o, --output=FILE      ";
  return hosts::Wrapped(first, "write the show to FILE: " + Listed(files) + folders,
                        std::string(first.size(), ' '));
}

}  // namespace record
