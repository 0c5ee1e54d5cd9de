// Animated GIF output.
#include "gif_writer.h"

#include "assets/write_failure.h"
#include "gif_recode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace record {
namespace {

// Browsers stretch delays under 2 centiseconds to 10, so none is shorter.
constexpr std::uint64_t kMinDelayCs = 2;
// The delay field holds 16 bits; a longer still is split into several images.
constexpr std::uint64_t kMaxDelayCs = 65535;

void Put16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The table size field: 2^(bits) entries, at least 2.
int TableBits(std::size_t entries) {
  int bits = 1;
  while ((std::size_t{1} << bits) < entries) ++bits;
  return bits;
}

void PutColors(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colors, int bits) {
  for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
    const std::uint32_t c = i < colors.size() ? colors[i] : 0;
    out.push_back(static_cast<std::uint8_t>(c >> 16));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
}

// A write a signal interrupts goes on, unless the signal stops the recording.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size,
              const std::function<bool()>& stopped) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR && !(stopped && stopped())) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

GifWriter::~GifWriter() {
  if (fd_ >= 0) close(fd_);
}

bool GifWriter::Open(const std::string& path, int width, int height, std::string& error,
                     const std::string& name) {
  name_ = name.empty() ? path : name;
  width_ = width;
  height_ = height;
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    error = assets::CannotWrite(name_, "a GIF is 1 to 65535 pixels wide and high");
    return false;
  }
  // Opened here with the usual mode, so that the user's umask decides who may
  // read it, as for any file a program writes.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = assets::CannotWrite(name_, errno);
    return false;
  }
  return true;
}

bool GifWriter::Add(const IndexedFrame& frame, std::uint64_t at_ms, std::string& error) {
  if (fd_ < 0) {
    error = assets::CannotWrite(name_, "not open");
    return false;
  }
  if (frame.width != width_ || frame.height != height_ ||
      frame.pixels.size() != static_cast<std::size_t>(width_) * height_) {
    error = assets::CannotWrite(name_, "a frame of another size");
    return false;
  }
  if (!optimizer_.Next(frame, image_)) return true;
  const std::uint64_t at_cs = at_ms / 10;
  if (has_pending_) {
    EndPending(at_cs);
  } else {
    clock_cs_ = at_cs;
  }
  AppendSmallest();
  return true;
}

namespace {

std::size_t TableBytes(const GifImage& image) {
  if (image.local_colors.empty()) return 0;
  return 3 * (std::size_t{1} << TableBits(
                  std::max<std::size_t>(image.local_colors.size(), image.top_index + 1)));
}

}  // namespace

void GifWriter::AppendSmallest() {
  // The unchanged pixels all transparent, or their plain runs drawn: which is
  // smaller depends on the picture. Fewer changes from one index to the next
  // pick the same as encoding both would, all but always, at half the cost.
  const std::vector<std::uint8_t>* pixels = &image_.pixels;
  std::ptrdiff_t more_changes = 0;
  if (image_.plain_runs_possible && DrawPlainRuns(image_, plain_, more_changes) &&
      more_changes < 0) {
    pixels = &plain_;
  }
  lzw_.Encode(*pixels, image_.code_bits, best_data_);
  const GifImage* chosen = &image_;
  // A table of its own costs its bytes and may save more in shorter codes.
  if (optimizer_.Local(local_, from_global_)) {
    lzw_.Encode(*pixels, local_.code_bits, data_, &from_global_);
    if (data_.size() + TableBytes(local_) < best_data_.size() + TableBytes(image_)) {
      std::swap(data_, best_data_);
      chosen = &local_;
    }
  }
  optimizer_.Take(*chosen);
  AppendImage(*chosen, best_data_);
}

void GifWriter::AppendImage(const GifImage& image, const std::vector<std::uint8_t>& data) {
  StoredImage& stored = stored_.emplace_back();
  stored.at = body_.size();
  stored.local_colors = image.local_colors;
  stored.transparent = image.transparent;
  // Graphic control: keep the image in place, the delay filled in later.
  body_.insert(body_.end(), {0x21, 0xF9, 0x04});
  body_.push_back(static_cast<std::uint8_t>((1 << 2) | (image.transparent >= 0 ? 1 : 0)));
  pending_delay_at_ = body_.size();
  Put16(body_, 0);
  body_.push_back(static_cast<std::uint8_t>(std::max(image.transparent, 0)));
  body_.push_back(0);

  body_.push_back(0x2C);
  Put16(body_, image.left);
  Put16(body_, image.top);
  Put16(body_, image.width);
  Put16(body_, image.height);
  if (image.local_colors.empty()) {
    body_.push_back(0);
  } else {
    const int bits = TableBits(
        std::max(image.local_colors.size(), static_cast<std::size_t>(image.top_index + 1)));
    body_.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
    PutColors(body_, image.local_colors, bits);
  }
  stored.data_at = body_.size();
  body_.insert(body_.end(), data.begin(), data.end());
  stored.end = body_.size();
  has_pending_ = true;
  ++frames_written_;
}

void GifWriter::EndPending(std::uint64_t until_cs) {
  const std::uint64_t shown_cs =
      std::max(until_cs > clock_cs_ ? until_cs - clock_cs_ : 0, kMinDelayCs);
  const std::uint64_t parts = (shown_cs + kMaxDelayCs - 1) / kMaxDelayCs;
  for (std::uint64_t part = 0; part < parts; ++part) {
    if (part > 0) {
      // The same screen again: one transparent pixel.
      GifImage still;
      still.width = still.height = 1;
      still.transparent = 0;
      lzw_.Encode({0}, 2, data_);
      AppendImage(still, data_);
    }
    const std::uint64_t delay = shown_cs / parts + (part < shown_cs % parts ? 1 : 0);
    body_[pending_delay_at_] = static_cast<std::uint8_t>(delay & 0xFF);
    body_[pending_delay_at_ + 1] = static_cast<std::uint8_t>(delay >> 8);
  }
  clock_cs_ += shown_cs;
  has_pending_ = false;
}

bool GifWriter::Finish(std::uint64_t end_ms, std::string& error) {
  if (fd_ < 0) {
    error = assets::CannotWrite(name_, "not open");
    return false;
  }
  if (has_pending_) EndPending(end_ms / 10);

  std::vector<std::uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(head, width_);
  Put16(head, height_);
  std::vector<std::uint32_t> colors = optimizer_.global_colors();
  colors.resize(
      std::max(colors.size(), static_cast<std::size_t>(optimizer_.global_top_index() + 1)));
  SortGlobalTable(body_, stored_, colors, stopped_);
  if (stopped_ && stopped_()) {
    close(fd_);
    fd_ = -1;
    error = assets::CannotWrite(name_, "the recording was stopped");
    return false;
  }
  const int bits = TableBits(colors.size());
  head.push_back(static_cast<std::uint8_t>(0x80 | (7 << 4) | (bits - 1)));
  head.push_back(0);  // background: no colour of its own, the first frame covers all
  head.push_back(0);  // square pixels
  PutColors(head, colors, bits);
  if (loop_) {
    // The application extension viewers take as a loop count, as people
    // expect of a GIF they are sent.
    head.insert(head.end(), {0x21, 0xFF, 11});
    const std::string_view application = "NETSCAPE2.0";
    head.insert(head.end(), application.begin(), application.end());
    head.insert(head.end(), {3, 1});  // a sub-block of 3 bytes: the loop count,
    Put16(head, 0);                   // 0 for ever
    head.push_back(0);
  }
  const std::uint8_t trailer = 0x3B;
  const bool written = WriteAll(fd_, head.data(), head.size(), stopped_) &&
                       WriteAll(fd_, body_.data(), body_.size(), stopped_) &&
                       WriteAll(fd_, &trailer, 1, stopped_);
  const int write_errno = errno;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!written || !closed) {
    error = assets::CannotWrite(name_, written ? errno : write_errno);
    return false;
  }
  return true;
}

}  // namespace record
