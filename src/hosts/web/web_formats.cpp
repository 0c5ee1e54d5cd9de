// The page's table of output kinds: a GIF, made by the same sink as the
// desktop's, so the page's GIF is the desktop's byte for byte; and a video's
// frames, at the desktop's scale and rate, for the page's encoder.
#include "web_formats.h"

#include "frame_sink.h"
#include "hosts/record/gif_sink.h"

namespace hosts {
namespace {

constexpr record::OutputKind kWebKinds[] = {
    {".gif", record::StagedOutput::Shape::kFile, 1, 0, record::MakeGifSink, ".gif", nullptr},
    {".video", record::StagedOutput::Shape::kFile, 2, 25, MakeFrameSink, ".video (frames)",
     nullptr},
};

}  // namespace

const record::Formats& WebFormats() {
  static const record::Formats formats{kWebKinds, nullptr};
  return formats;
}

}  // namespace hosts
