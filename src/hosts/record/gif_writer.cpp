// Animated GIF output.
#include "gif_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace record {
namespace {

// Browsers stretch delays under 2 centiseconds to 10, so none is shorter.
constexpr std::uint64_t kMinDelayCs = 2;
// The delay field holds 16 bits; a longer still is split into several images.
constexpr std::uint64_t kMaxDelayCs = 65535;
constexpr int kMaxCode = 4095;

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

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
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

LzwEncoder::LzwEncoder() : child_(std::size_t{kMaxCode + 1} * 256, 0) {}

void LzwEncoder::Encode(const GifImage& image, std::vector<std::uint8_t>& out) {
  const int min_bits = image.code_bits;
  const int clear = 1 << min_bits;
  int bits = min_bits + 1;
  int next = clear + 2;
  bytes_.clear();
  std::uint32_t buffer = 0;
  int buffered = 0;
  // A code goes out with the width the decoder will read it at; the width
  // grows once the decoder's next code no longer fits.
  const auto emit = [&](int code) {
    buffer |= static_cast<std::uint32_t>(code) << buffered;
    buffered += bits;
    while (buffered >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(buffer));
      buffer >>= 8;
      buffered -= 8;
    }
    if (next >= (1 << bits) && bits < 12) ++bits;
  };
  const auto reset = [&] {
    for (const std::uint32_t slot : filled_) child_[slot] = 0;
    filled_.clear();
    bits = min_bits + 1;
    next = clear + 2;
  };

  emit(clear);
  const std::size_t count = image.pixels.size();
  int current = -1;
  int last = -1;  // the index the last pixel was given
  for (std::size_t i = 0; i < count; ++i) {
    const int drawn = image.pixels[i];
    const int other = image.alternative[i];
    // A pixel free to take either index keeps a run of the one before going.
    const int start = other != drawn && other == last ? other : drawn;
    if (current < 0) {
      current = last = start;
      continue;
    }
    const std::size_t base = static_cast<std::size_t>(current) * 256;
    if (const int code = child_[base + static_cast<std::size_t>(drawn)]) {
      current = code;
      last = drawn;
      continue;
    }
    if (other != drawn) {
      if (const int code = child_[base + static_cast<std::size_t>(other)]) {
        current = code;
        last = other;
        continue;
      }
    }
    emit(current);
    if (next >= kMaxCode) {
      emit(clear);
      reset();
    } else {
      child_[base + static_cast<std::size_t>(start)] = static_cast<std::uint16_t>(next);
      filled_.push_back(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(start));
      ++next;
    }
    current = last = start;
  }
  if (current >= 0) emit(current);
  emit(clear + 1);
  if (buffered > 0) bytes_.push_back(static_cast<std::uint8_t>(buffer));
  reset();

  out.push_back(static_cast<std::uint8_t>(min_bits));
  for (std::size_t at = 0; at < bytes_.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, bytes_.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
               bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

GifWriter::~GifWriter() {
  if (fd_ >= 0) close(fd_);
}

bool GifWriter::Open(const std::string& path, int width, int height, std::string& error) {
  path_ = path;
  width_ = width;
  height_ = height;
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    error = "cannot write " + path + ": a GIF is 1 to 65535 pixels wide and high";
    return false;
  }
  // Opened here with the usual mode, so that the user's umask decides who may
  // read it, as for any file a program writes.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = "cannot write " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool GifWriter::Add(const IndexedFrame& frame, std::uint64_t at_ms, std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + path_ + " (not open)";
    return false;
  }
  if (frame.width != width_ || frame.height != height_ ||
      frame.pixels.size() != static_cast<std::size_t>(width_) * height_) {
    error = "cannot write " + path_ + " (a frame of another size)";
    return false;
  }
  if (!optimizer_.Next(frame, image_)) return true;
  const std::uint64_t at_cs = at_ms / 10;
  if (has_pending_) {
    EndPending(at_cs);
  } else {
    clock_cs_ = at_cs;
  }
  AppendImage(image_);
  return true;
}

void GifWriter::AppendImage(const GifImage& image) {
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
        std::max(image.local_colors.size(), static_cast<std::size_t>(image.transparent + 1)));
    body_.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
    PutColors(body_, image.local_colors, bits);
  }
  lzw_.Encode(image, body_);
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
      still.pixels = still.alternative = {0};
      still.transparent = 0;
      AppendImage(still);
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
    error = "cannot write " + path_ + " (not open)";
    return false;
  }
  if (has_pending_) EndPending(end_ms / 10);

  std::vector<std::uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(head, width_);
  Put16(head, height_);
  const std::vector<std::uint32_t>& colors = optimizer_.global_colors();
  const int bits = TableBits(
      std::max(colors.size(), static_cast<std::size_t>(optimizer_.global_top_index() + 1)));
  head.push_back(static_cast<std::uint8_t>(0x80 | (7 << 4) | (bits - 1)));
  head.push_back(0);  // background: no colour of its own, the first frame covers all
  head.push_back(0);  // square pixels
  PutColors(head, colors, bits);
  // Played once: a greeting card ends on its closing words.
  const std::uint8_t trailer = 0x3B;
  const bool written = WriteAll(fd_, head.data(), head.size()) &&
                       WriteAll(fd_, body_.data(), body_.size()) && WriteAll(fd_, &trailer, 1);
  const int write_errno = errno;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!written || !closed) {
    error = "cannot write " + path_ + " (" + std::strerror(written ? errno : write_errno) + ")";
    return false;
  }
  return true;
}

}  // namespace record
