// The picture file the show reads, SAPIN640.BMP: a 640x480 picture in colour
// indices, encoded as an uncompressed 8-bit BMP.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace assets {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

// A 640x480 picture in colour indices, as the show's BMP holds it.
struct IndexedPicture {
  std::array<std::array<std::uint8_t, 3>, 256> palette{};  // red, green, blue
  std::vector<std::uint8_t> pixels;                        // top row first, one byte a pixel
};

// The BMP file the show reads: 40-byte header, 256-colour table, rows bottom first.
std::vector<std::uint8_t> EncodeBmp(const IndexedPicture& picture);
// The picture back from bytes EncodeBmp wrote; nothing (no pixels) for bytes
// of another size.
IndexedPicture DecodeBmp(std::span<const std::uint8_t> bmp);

}  // namespace assets
