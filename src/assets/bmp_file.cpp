// The BMP encoder.
#include "assets/bmp_file.h"

#include <algorithm>
#include <cstddef>

namespace assets {
namespace {

// Converts a picture between top-first rows of palette indices and a BMP of one fixed size, 1078 +
// 307200 = 308278 bytes. Encoding appends fields in file order, while decoding goes straight to
// fixed offsets, so a layout change must be made in both.
constexpr int kPixelOffset = 14 + 40 + 256 * 4;
constexpr int kFileSize = kPixelOffset + kPictureWidth * kPictureHeight;

}  // namespace

// The picture must bring all 307200 indices, since rows are copied by position.
std::vector<std::uint8_t> EncodeBmp(const IndexedPicture& picture) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kFileSize);
  auto put16 = [&](std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  };
  // Low half first gives little-endian on any host: 308278 (0x4B436) becomes 36 B4 04 00.
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  bytes.push_back('B');
  bytes.push_back('M');
  put32(kFileSize);
  put32(0);
  put32(kPixelOffset);
  put32(40);
  put32(kPictureWidth);
  put32(kPictureHeight);
  put16(1);
  put16(8);
  put32(0);
  put32(kPictureWidth * kPictureHeight);
  put32(2835);
  put32(2835);
  put32(256);
  put32(0);
  for (const auto& [red, green, blue] : picture.palette) {
    bytes.push_back(blue);
    bytes.push_back(green);
    bytes.push_back(red);
    bytes.push_back(0);
  }
  // BMP rows are padded to multiples of four bytes; 640 already is one, so none is added.
  for (int y = kPictureHeight - 1; y >= 0; --y) {
    const auto row = picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * kPictureWidth;
    bytes.insert(bytes.end(), row, row + kPictureWidth);
  }
  return bytes;
}

IndexedPicture DecodeBmp(std::span<const std::uint8_t> bmp) {
  IndexedPicture picture;
  // Only the length is checked; header fields are not read.
  if (bmp.size() != kFileSize) return picture;
  for (std::size_t i = 0; i < picture.palette.size(); ++i) {
    const std::uint8_t* entry = bmp.data() + 14 + 40 + i * 4;  // blue, green, red, 0
    picture.palette[i] = {entry[2], entry[1], entry[0]};
  }
  picture.pixels.resize(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
  // Row 0 comes from the file's last row, at 1078 + 479 * 640 = 307638.
  for (int y = 0; y < kPictureHeight; ++y) {
    const std::uint8_t* row = bmp.data() + kPixelOffset +
                              static_cast<std::size_t>(kPictureHeight - 1 - y) * kPictureWidth;
    std::copy_n(row, kPictureWidth,
                picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * kPictureWidth);
  }
  return picture;
}

}  // namespace assets
