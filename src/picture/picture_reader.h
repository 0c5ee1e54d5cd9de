// The fir-tree picture: an 8-bit BMP read byte by byte at fixed positions and
// drawn through the video BIOS in the smallest VESA mode that holds it.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"

namespace picture {

extern platform::DosFile PictureFile;
extern bool PictureOk;
extern std::int16_t PictureWidth;
extern std::int16_t PictureHeight;

// The reader's and the video BIOS access's globals as at program load.
void ResetPictureState();

void ShowPicture();
void CheckPictureHeader();
void ChoosePictureMode();
void LoadPicturePalette();
void DrawPicturePixels();
std::uint8_t ReadPictureByte();

}  // namespace picture
