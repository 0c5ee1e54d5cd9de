// What a video of the card is by default, on the desktop and in the page: the
// 4:3 canvas (every mode is 4:3 on a VGA monitor) at twice its size, so that
// colour subsampling keeps single pixels, at 25 frames a second (an encoder's
// time goes by the frame, and the show's quickest steps, 15 ms of snow, are
// beyond 50 frames a second anyway).
#pragma once

namespace record {

inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 480;
inline constexpr int kVideoScale = 2;
inline constexpr int kVideoFps = 25;
inline constexpr int kVideoWidth = kCanvasWidth * kVideoScale;
inline constexpr int kVideoHeight = kCanvasHeight * kVideoScale;

}  // namespace record
