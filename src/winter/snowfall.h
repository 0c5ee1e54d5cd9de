// Snow falling over the picture, one row a frame, through GetPixel and PutPixel.
#pragma once

#include <cstdint>

namespace winter {

inline constexpr int FlakeCount = 400;
inline constexpr std::uint8_t SnowColor = 15;
extern std::int16_t SnowFrame;

// The snowfall's globals as at program load.
void ResetSnowfallState();

void Snowfall();
void DrawFlake(std::uint8_t color);

}  // namespace winter
