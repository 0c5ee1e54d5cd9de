// The particle greeting: a lead text written letter by letter, then single
// pixels that fly out from the shape of a second text and back to form it.
#include "greeting/particle_greeting.h"

#include <array>

#include "platform/graph.h"
#include "platform/runtime.h"
#include "platform/short_text.h"

namespace greeting {
namespace {

using platform::ShortText;

constexpr int kLeadPositions = 21;
constexpr int kParticlePositions = 15;
constexpr std::uint16_t kGreyColor = 7;
constexpr int kTextY = 64;
constexpr int kScanLeft = 14;
constexpr int kScanRight = 240;
constexpr int kScanTop = 10;
constexpr int kScanBottom = 87;
constexpr int kStageFrames = 120;

using ParticleArray = std::array<std::int16_t, MaxParticles>;

// Everything one call works with; particle n is entry n − 1 of each array.
struct Greeting {
  ShortText LeadText;
  ShortText ParticleText;
  ParticleArray HomeX{};
  ParticleArray PosX{};
  ParticleArray ScatterX{};
  ParticleArray HomeY{};
  ParticleArray PosY{};
  ParticleArray ScatterY{};
  std::int16_t ParticleCount = 0;
  std::int16_t ParticleColor = 0;
  std::int16_t TextColor = 0;
};

enum class Ink { kGrey, kCycling };

// Any other kind leaves both texts empty: nothing is drawn and no particle made.
void SetTexts(Greeting& g, std::int16_t kind) {
  if (kind == 1) {
    g.LeadText = "...HAPPY AND FINE ... ";
    g.ParticleText = "...END OF YEAR...";
  } else if (kind == 2) {
    g.LeadText = "NEW YEAR'S EVE........ ";
    g.ParticleText = "CHRISMAS EVE.";
  }
}

void AdvanceTextColor(Greeting& g) {
  ++g.TextColor;
  if (g.TextColor > 15) g.TextColor = 1;
}

void AdvanceParticleColor(Greeting& g) {
  g.ParticleColor = (g.ParticleColor + 1) % 16;
}

// Every position advances TextColor, also one past the end of the text.
void TextPass(Greeting& g, const ShortText& text, int positions, Ink ink) {
  for (int i = 1; i <= positions; ++i) {
    AdvanceTextColor(g);
    platform::SetColor(ink == Ink::kGrey ? kGreyColor : static_cast<std::uint16_t>(g.TextColor));
    platform::OutTextXY(80 + 8 * i, kTextY, text.CharAt(i));
  }
}

void AddParticle(Greeting& g, int x, int y) {
  if (g.ParticleCount >= MaxParticles) return;  // the table is full: the pixel is left out
  const int n = g.ParticleCount++;
  g.HomeX[n] = g.PosX[n] = static_cast<std::int16_t>(x);
  g.HomeY[n] = g.PosY[n] = static_cast<std::int16_t>(y);
}

// Column by column from the left, each column from the top.
void ScanLitPixels(Greeting& g) {
  for (int x = kScanLeft; x <= kScanRight; ++x) {
    for (int y = kScanTop; y <= kScanBottom; ++y) {
      if (platform::GetPixel(x, y) != 0) AddParticle(g, x, y);
    }
  }
}

void ChooseScatterPoints(Greeting& g) {
  for (int n = 0; n < g.ParticleCount; ++n) {
    g.ScatterX[n] = static_cast<std::int16_t>(platform::RandomBelow(320));
    g.ScatterY[n] = static_cast<std::int16_t>(platform::RandomBelow(200));
  }
}

// One pixel towards the destination, or none when already there.
std::int16_t StepTowards(std::int16_t position, std::int16_t destination) {
  if (position > destination) --position;
  if (position < destination) ++position;
  return position;
}

void StepParticle(Greeting& g, int n, std::int16_t dx, std::int16_t dy) {
  platform::PutPixel(g.PosX[n], g.PosY[n], 0);
  g.PosX[n] = StepTowards(g.PosX[n], dx);
  g.PosY[n] = StepTowards(g.PosY[n], dy);
  AdvanceParticleColor(g);
  platform::PutPixel(g.PosX[n], g.PosY[n], static_cast<std::uint16_t>(g.ParticleColor));
}

void Stage(Greeting& g, const ParticleArray& dest_x, const ParticleArray& dest_y) {
  for (int frame = 1; frame <= kStageFrames; ++frame) {
    for (int n = 0; n < g.ParticleCount; ++n) StepParticle(g, n, dest_x[n], dest_y[n]);
    platform::WaitMilliseconds(12);
  }
}

}  // namespace

void ParticleGreeting(std::int16_t kind) {
  Greeting g;
  SetTexts(g, kind);

  TextPass(g, g.ParticleText, kParticlePositions, Ink::kGrey);
  ScanLitPixels(g);
  platform::ClearViewPort();

  TextPass(g, g.LeadText, kLeadPositions, Ink::kCycling);
  platform::WaitMilliseconds(800);
  ChooseScatterPoints(g);
  platform::WaitMilliseconds(500);
  platform::ClearViewPort();

  Stage(g, g.ScatterX, g.ScatterY);
  Stage(g, g.HomeX, g.HomeY);

  TextPass(g, g.ParticleText, kParticlePositions, Ink::kCycling);
  platform::WaitMilliseconds(1000);
}

}  // namespace greeting
