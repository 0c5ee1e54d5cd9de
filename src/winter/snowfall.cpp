// Snow over the picture: single-pixel flakes that fall one row a frame and show
// only where they find colour 0, 8 or 15, read and plotted pixel by pixel.
#include "winter/snowfall.h"

#include <array>

#include "platform/graph.h"
#include "platform/runtime.h"

namespace winter {

std::int16_t SnowFrame = 0;

namespace {

constexpr int kFirstShownFlake = 101;  // flakes 1 to 100 only fall, unseen
constexpr std::int16_t kLastFrame = 300;
constexpr std::uint32_t kFrameWaitMs = 15;
constexpr std::uint8_t kClearColor = 0;
constexpr std::uint8_t kGreyColor = 8;
// One row below the 640×480 screen: plotted like any other, where it changes
// nothing. The row after it is 1, so no flake ever reaches row 0.
constexpr std::int16_t kWrapRow = 480;

// One run's flakes, numbered 1 to FlakeCount (index 0 is unused); set up
// afresh by every call.
std::array<std::int16_t, FlakeCount + 1> FlakeX{};
std::array<std::int16_t, FlakeCount + 1> FlakeY{};
int Flake = 0;  // the flake being handled, which DrawFlake plots; 0 between frames

void SetUpFlakes() {
  SnowFrame = 0;
  for (int i = 1; i <= FlakeCount; ++i) {
    FlakeX[i] = static_cast<std::int16_t>(platform::RandomBelow(640));
    FlakeY[i] = static_cast<std::int16_t>(platform::RandomBelow(460) + 20);
  }
}

void MoveDown(std::int16_t& row) {
  ++row;
  if (row > kWrapRow) row = 1;
}

// Snow draws over or clears only the colours 0, 8 and 15, so it hides behind
// everything else and leaves it intact. The three tests, each after the draws
// before it, come to one: a pixel of a snow colour takes `color` (a draw that
// follows a first one puts the same colour on the same place again), any other
// is left. Off the screen (the wrap row, a smaller mode) a draw lands nowhere.
void PlotOverSnowColors(std::uint8_t color) {
  const std::uint16_t pixel = platform::GetPixel(FlakeX[Flake], FlakeY[Flake]);
  if (pixel == kClearColor || pixel == kGreyColor || pixel == SnowColor) DrawFlake(color);
}

void ShowFrame() {
  ++SnowFrame;
  for (int i = 1; i < kFirstShownFlake; ++i) {
    MoveDown(FlakeY[i]);
    MoveDown(FlakeY[i]);
  }
  for (Flake = kFirstShownFlake; Flake <= FlakeCount; ++Flake) {
    PlotOverSnowColors(kClearColor);
    MoveDown(FlakeY[Flake]);
    PlotOverSnowColors(SnowColor);
  }
  Flake = 0;
  platform::WaitMilliseconds(kFrameWaitMs);
}

}  // namespace

void ResetSnowfallState() {
  SnowFrame = 0;
  FlakeX = {};
  FlakeY = {};
  Flake = 0;
}

void DrawFlake(std::uint8_t color) {
  if (Flake == 0) return;  // called outside a frame: there is no flake to plot
  platform::PutPixel(FlakeX[Flake], FlakeY[Flake], color);
}

// A waiting key ends the snow after the frame it is found in; it stays unread.
void Snowfall() {
  SetUpFlakes();
  do {
    ShowFrame();
  } while (!platform::KeyWaiting() && SnowFrame != kLastFrame);
}

}  // namespace winter
