// The fir-tree picture SAPIN640.BMP, painted by our own code: shared by the
// native asset maker and the single-file web card, which paints it as it starts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace assets {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

// A 640x480 picture in colour indices, as the show's BMP holds it.
struct IndexedPicture {
  std::array<std::array<std::uint8_t, 3>, 256> palette{};  // red, green, blue
  std::vector<std::uint8_t> pixels;                        // top row first, one byte a pixel
};

// The painted scene before it is encoded, for pictures made on top of it (the
// card maker sets a photo into it). Its palette entries 0-15 keep the roles the
// show gives them: 0 is the open night sky, 2 the tree's main green.
IndexedPicture PaintSapinPicture();

// The painted scene's colour table alone, without the painting's time.
std::array<std::array<std::uint8_t, 3>, 256> SapinPalette();

// The BMP file the show reads: 40-byte header, 256-colour table, rows bottom first.
std::vector<std::uint8_t> EncodeBmp(const IndexedPicture& picture);
// The picture back from bytes EncodeBmp wrote; nothing (no pixels) for bytes
// of another size.
IndexedPicture DecodeBmp(std::span<const std::uint8_t> bmp);

// The scene's main shapes drawn as vectors, as SVG elements in the picture's
// pixel coordinates: the sky, the mountains, hills and snowfield, the fir's
// tiers and trunk and its star, from the same outlines and colours the painter
// fills pixel by pixel (no noise, no needles, no snow falling). For the
// scalable icon.
std::string SapinSceneSvg();

// The whole BMP file, the same bytes on every run and every platform.
std::vector<std::uint8_t> PaintSapinBmp();

}  // namespace assets
