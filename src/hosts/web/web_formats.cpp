// The page's table of output kinds: a GIF, made by the same sink as the
// desktop's, so the page's GIF is the desktop's byte for byte; and a video's
// frames, at the desktop's scale and rate, for the page's encoder.
#include "web_formats.h"

#include <cstdint>
#include <string>
#include <vector>

#include "assets/write_whole_file.h"
#include "frame_sink.h"
#include "hosts/record/gif_sink.h"
#include "hosts/record/video_shape.h"

namespace hosts {
namespace {

constexpr record::OutputKind kWebKinds[] = {
    {".gif", record::StagedOutput::Shape::kFile, 1, 0, record::MakeGifSink, ".gif", nullptr},
    {".video", record::StagedOutput::Shape::kFile, record::kVideoScale, record::kVideoFps,
     MakeFrameSink, ".video (frames)", nullptr},
};

// A snapshot as the page reads it into an ImageData: its width and height
// (32 bits each, little-endian), then RGBA, top row first.
bool WriteRgba(const std::string& path, const record::IndexedFrame& frame, std::string& reason) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(8 + frame.pixels.size() * 4);
  for (const int size : {frame.width, frame.height}) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(size) >> shift));
    }
  }
  for (const std::uint8_t index : frame.pixels) {
    const std::uint32_t color = frame.palette[index];
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                  static_cast<std::uint8_t>(color), 0xFF});
  }
  return assets::WriteWholeFile(path, bytes, reason);
}

}  // namespace

const record::Formats& WebFormats() {
  static const record::Formats formats{kWebKinds, WriteRgba};
  return formats;
}

}  // namespace hosts
