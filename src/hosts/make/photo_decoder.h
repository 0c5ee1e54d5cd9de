// Decodes a photo file with libvips into upright 8-bit sRGB pixels for the card
// maker: JPEG, PNG, WebP, HEIF/AVIF and TIFF only, shrunk on load as far as
// the crop allows while keeping at least 640x480.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/card_picture.h"

namespace make {

// False with the reason in `error`, a clause after "cannot use FILE: "
// ("it is not an image ...", "it is cut short or damaged", ...). No metadata
// of the file (EXIF, location, its name) reaches `image`.
bool DecodePhoto(const std::filesystem::path& path, const assets::Crop& crop,
                 assets::Rgba8Image& image, std::string& error);

// The same photo scaled as assets::ScalePhoto scales it to `width` x
// `height` RGB, row by row as it decodes, into `rgb`: the same bytes as
// ScalePhoto of DecodePhoto's pixels.
bool DecodeScaledPhoto(const std::filesystem::path& path, const assets::Crop& crop, int width,
                       int height, std::vector<std::uint8_t>& rgb, std::string& error);

// Frees what libvips holds, at the program's end.
void ShutDownDecoder();

}  // namespace make
