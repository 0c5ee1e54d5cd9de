// The fir-tree picture SAPIN640.BMP, painted by our own code: shared by the
// native asset maker and the single-file web card, which paints it as it starts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/bmp_file.h"

namespace assets {

// The painted scene before it is encoded, for pictures made on top of it (the
// card maker sets a photo into it). Its palette entries 0-15 keep the roles the
// show gives them: 0 is the open night sky, 2 the tree's main green.
IndexedPicture PaintSapinPicture();

// The painted scene's colour table alone, without the painting's time.
std::array<std::array<std::uint8_t, 3>, 256> SapinPalette();

// The scene's main shapes drawn as vectors, as SVG elements in the picture's
// pixel coordinates: the sky, the mountains, hills and snowfield, the fir's
// tiers and trunk and its star, from the same outlines and colours the painter
// fills pixel by pixel (no noise, no needles, no snow falling). For the
// scalable icon.
std::string SapinSceneSvg();

// The whole BMP file, the same bytes on every run and every platform.
std::vector<std::uint8_t> PaintSapinBmp();

}  // namespace assets
