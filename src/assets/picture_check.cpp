// The show reads a BMP by fixed positions: the 256-colour table right after a
// 40-byte header, then rows of exactly the picture's width, bottom row first,
// one byte a pixel, drawn in the smallest screen mode that holds it while the
// snow and the bulbs keep to 640x480. This file says which files come out so.
#include "assets/picture_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace assets {
namespace {

constexpr std::size_t kHeaderBytes = 54;
constexpr std::size_t kTableBytes = 256 * 4;
constexpr std::size_t kPixelOffset = kHeaderBytes + kTableBytes;
constexpr std::int64_t kMaxSide = 32767;  // the show reads each side as a signed 16-bit number
// The layout of the snow and the bulbs, and the largest screen mode.
constexpr std::int64_t kMeantWidth = 640;
constexpr std::int64_t kMeantHeight = 480;
constexpr std::int64_t kLargestWidth = 1024;
constexpr std::int64_t kLargestHeight = 768;
constexpr std::array<std::string_view, 6> kCompressions = {"",           "RLE8", "RLE4",
                                                           "bit fields", "JPEG", "PNG"};

std::uint32_t Le(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// "1 pixel", "3 pixels".
std::string Count(std::uint64_t n, const std::string& one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

std::string Sides(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "×" + std::to_string(height) +
         (width == 1 && height == 1 ? " pixel" : " pixels");
}

PictureCheck Refused(std::string reason) {
  return {PictureVerdict::kRefused, std::move(reason)};
}

}  // namespace

PictureCheck CheckPicture(std::span<const std::uint8_t> bytes) {
  return CheckPicture(bytes, bytes.size());
}

PictureCheck CheckPicture(std::span<const std::uint8_t> head, std::uint64_t file_bytes) {
  // Only the header is read from `head`; the pixels count by the file's size.
  const std::span<const std::uint8_t> bytes = head.first(std::min<std::size_t>(
      head.size(), static_cast<std::size_t>(std::min<std::uint64_t>(file_bytes, kPixelOffset))));
  const std::uint64_t size = file_bytes;
  if (size == 0) return Refused("the file is empty");
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return Refused("it is not a BMP file");
  }
  if (bytes.size() < kHeaderBytes) {
    return Refused("it ends after " + std::to_string(size) + " bytes, inside its header");
  }
  const std::uint32_t header_bytes = Le(bytes, 14, 4);
  const std::int64_t width = static_cast<std::int32_t>(Le(bytes, 18, 4));
  const std::int64_t height = static_cast<std::int32_t>(Le(bytes, 22, 4));
  const std::uint32_t bits = Le(bytes, 28, 2);
  const std::uint32_t compression = Le(bytes, 30, 4);
  const std::uint32_t pixel_offset = Le(bytes, 10, 4);
  if (header_bytes != 40) {
    return Refused("its header is of another kind (" + std::to_string(header_bytes) +
                   " bytes, not 40): save it without colour-space information");
  }
  if (bits != 8) return Refused("it has " + Count(bits, "bit") + " a pixel, not 8");
  if (compression != 0) {
    return Refused("it is compressed (" +
                   (compression < kCompressions.size() ? std::string(kCompressions[compression])
                                                       : "method " + std::to_string(compression)) +
                   ")");
  }
  if (height < 0) {
    return Refused("it is stored top row first, and the show reads the bottom row first");
  }
  if (width <= 0 || height == 0) {
    return Refused("it is " + Sides(width, height) + ": nothing to draw");
  }
  if (width > kMaxSide || height > kMaxSide) {
    return Refused("it is " + Sides(width, height) + ", more than " + std::to_string(kMaxSide) +
                   " on a side");
  }
  if (width % 4 != 0) {
    return Refused("its width, " + Count(static_cast<std::uint64_t>(width), "pixel") +
                   ", is not a multiple of 4, so its rows carry padding");
  }
  if (pixel_offset != kPixelOffset) {
    // Pixels right after fewer whole table entries than 256.
    const bool a_short_table = pixel_offset >= kHeaderBytes && pixel_offset < kPixelOffset &&
                               (pixel_offset - kHeaderBytes) % 4 == 0;
    return Refused(a_short_table
                       ? "its colour table has " +
                             Count((pixel_offset - kHeaderBytes) / 4, "colour") + ", not all 256"
                       : "its pixels start at byte " + std::to_string(pixel_offset) +
                             ", not right after a 256-colour table");
  }
  const auto needed = static_cast<std::uint64_t>(kPixelOffset + width * height);
  if (size < needed) {
    const std::uint64_t short_by = needed - size;
    return Refused("it ends after " + std::to_string(size) + " bytes, " + Count(short_by, "byte") +
                   " short of its pixels");
  }
  if (width > kLargestWidth || height > kLargestHeight) {
    return {PictureVerdict::kNotAsMeant,
            "it is " + Sides(width, height) +
                ", more than the largest screen mode holds (1024×768): the show "
                "draws only its top-left corner, and the snow and the bulbs, laid out for "
                "640×480, do not line up with it"};
  }
  if (width != kMeantWidth || height != kMeantHeight) {
    return {PictureVerdict::kNotAsMeant,
            "it is " + Sides(width, height) +
                ", not 640×480: the show draws it whole, but the snow and the bulbs, laid out "
                "for 640×480, do not line up with it"};
  }
  return {};
}

std::string_view PictureAdvice() {
  return "Save it as an uncompressed 8-bit (256-colour) BMP, with all 256 colours in its colour "
         "table and a width that is a multiple of 4 pixels.";
}

}  // namespace assets
