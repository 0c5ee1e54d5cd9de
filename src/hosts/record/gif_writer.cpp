// Animated GIF output.
#include "gif_writer.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace record {
namespace {

// Browsers stretch delays under 2 centiseconds to 10, so none is shorter.
constexpr int kMinDelayCs = 2;

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool empty() const { return right < left; }
};

Box ChangedBox(const IndexedFrame& before, const IndexedFrame& after) {
  Box box{after.width, after.height, -1, -1};
  for (int y = 0; y < after.height; ++y) {
    const std::uint8_t* a = &before.pixels[static_cast<std::size_t>(y * after.width)];
    const std::uint8_t* b = &after.pixels[static_cast<std::size_t>(y * after.width)];
    if (std::equal(a, a + after.width, b)) continue;
    int first = 0;
    while (a[first] == b[first]) ++first;
    int last = after.width - 1;
    while (a[last] == b[last]) --last;
    box.left = std::min(box.left, first);
    box.right = std::max(box.right, last);
    box.top = std::min(box.top, y);
    box.bottom = y;
  }
  return box;
}

}  // namespace

GifWriter::~GifWriter() {
  if (gif_) EGifCloseFile(gif_, nullptr);
}

bool GifWriter::Open(const std::string& path, int width, int height, std::string& error) {
  path_ = path;
  // Opened here rather than by giflib, which makes files readable by their owner
  // alone; this way the user's umask decides, as for any file a program writes.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    error = "cannot write " + path;
    return false;
  }
  int code = 0;
  gif_ = EGifOpenFileHandle(fd, &code);
  if (!gif_) {
    close(fd);
    error = "cannot write " + path + " (" + GifErrorString(code) + ")";
    return false;
  }
  EGifSetGifVersion(gif_, true);
  if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR) {
    error = "cannot write " + path;
    return false;
  }
  // Play once: a greeting card ends on its closing words.
  return true;
}

bool GifWriter::Add(const IndexedFrame& frame, std::uint64_t at_ms, std::string& error) {
  if (has_pending_ && frame == pending_) return true;
  if (has_pending_ && !WritePending(at_ms, error)) return false;
  pending_ = frame;
  pending_at_ms_ = at_ms;
  has_pending_ = true;
  return true;
}

bool GifWriter::WritePending(std::uint64_t until_ms, std::string& error) {
  has_pending_ = false;
  const IndexedFrame& frame = pending_;
  // Frames come on a 20 ms grid, so every delay is a whole number of centiseconds.
  const std::uint64_t shown_cs =
      std::max<std::uint64_t>((until_ms - pending_at_ms_) / 10, kMinDelayCs);
  Box box{0, 0, frame.width - 1, frame.height - 1};
  if (has_written_ && written_.palette == frame.palette) box = ChangedBox(written_, frame);
  if (box.empty()) box = Box{0, 0, 0, 0};  // a frame must hold a pixel to carry its delay

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.DelayTime = static_cast<int>(shown_cs);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);

  std::vector<GifColorType> colors(256);
  for (std::size_t i = 0; i < 256; ++i) {
    colors[i] = GifColorType{static_cast<GifByteType>(frame.palette[i] >> 16),
                             static_cast<GifByteType>(frame.palette[i] >> 8),
                             static_cast<GifByteType>(frame.palette[i])};
  }
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  const int width = box.right - box.left + 1;
  const int height = box.bottom - box.top + 1;
  bool ok = map && EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR &&
            EGifPutImageDesc(gif_, box.left, box.top, width, height, false, map) != GIF_ERROR;
  for (int y = box.top; ok && y <= box.bottom; ++y) {
    auto* line = const_cast<GifPixelType*>(
        &frame.pixels[static_cast<std::size_t>(y * frame.width + box.left)]);
    ok = EGifPutLine(gif_, line, width) != GIF_ERROR;
  }
  GifFreeMapObject(map);
  if (!ok) {
    error = "cannot write " + path_;
    return false;
  }
  written_ = frame;
  has_written_ = true;
  ++frames_written_;
  return true;
}

bool GifWriter::Finish(std::uint64_t end_ms, std::string& error) {
  if (has_pending_ && !WritePending(std::max(end_ms, pending_at_ms_ + kMinDelayCs * 10), error)) {
    return false;
  }
  int code = 0;
  const int result = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (result == GIF_ERROR) {
    error = "cannot write " + path_ + " (" + GifErrorString(code) + ")";
    return false;
  }
  return true;
}

}  // namespace record
