// The particle greeting: a lead text written letter by letter, then single
// pixels that fly out from the shape of a second text and back to form it.
#include "greeting/particle_greeting.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
constexpr int kStageFrames = 120;
constexpr int kCharWidth = 8;

// One character position of a text pass: where it stands and what it draws
// (nothing past the end of the original's texts, which still counts).
struct Position {
  int x = 0;
  int y = 0;
  ShortText character;
};
using Layout = std::vector<Position>;

// The rectangle the lit pixels are looked for in, and how many the table holds.
struct Scan {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  int capacity = 0;
};

// The original looks only where its fixed positions can light pixels.
constexpr Scan kOriginalScan{14, 240, 10, 87, MaxParticles};
// Own words may stand anywhere on the 320×200 screen.
constexpr Scan kOwnScan{0, 319, 0, 199, MaxOwnParticles};

using ParticleArray = std::vector<std::int16_t>;

// Everything one call works with; particle n is entry n − 1 of each array.
struct Greeting {
  explicit Greeting(int capacity)
      : HomeX(capacity),
        PosX(capacity),
        ScatterX(capacity),
        HomeY(capacity),
        PosY(capacity),
        ScatterY(capacity) {}

  Layout LeadText;
  Layout ParticleText;
  ParticleArray HomeX;
  ParticleArray PosX;
  ParticleArray ScatterX;
  ParticleArray HomeY;
  ParticleArray PosY;
  ParticleArray ScatterY;
  std::int16_t ParticleCount = 0;
  std::int16_t ParticleColor = 0;
  std::int16_t TextColor = 0;
};

enum class Ink { kGrey, kCycling };

// The texts of the greeting `kind` opens (1) or closes (2) the show with.
std::optional<std::pair<show::CardTextId, show::CardTextId>> TextsOfKind(std::int16_t kind) {
  using show::CardTextId;
  if (kind == 1) return std::pair(CardTextId::kOpeningLead, CardTextId::kOpeningText);
  if (kind == 2) return std::pair(CardTextId::kClosingLead, CardTextId::kClosingText);
  return std::nullopt;
}

// Any other kind has empty texts: nothing is drawn and no particle made.
ShortText OriginalLead(std::int16_t kind) {
  const auto ids = TextsOfKind(kind);
  return ids ? ShortText(show::WordsOf(ids->first).original) : ShortText();
}

ShortText OriginalParticleText(std::int16_t kind) {
  const auto ids = TextsOfKind(kind);
  return ids ? ShortText(show::WordsOf(ids->second).original) : ShortText();
}

// Only the fixed positions 1 to `positions` are drawn, whatever the text's length.
Layout OriginalLayout(const ShortText& text, int positions) {
  Layout layout;
  for (int i = 1; i <= positions; ++i) layout.push_back({80 + 8 * i, kTextY, text.CharAt(i)});
  return layout;
}

// Every character of every line, in reading order, is one position.
Layout OwnLayout(const std::vector<std::string>& lines) {
  Layout layout;
  const int count = static_cast<int>(lines.size());
  for (int k = 0; k < count; ++k) {
    const std::string& line = lines[static_cast<std::size_t>(k)];
    const LineStart start = OwnLineStart(k, count, static_cast<int>(line.size()));
    for (std::size_t j = 0; j < line.size(); ++j) {
      layout.push_back({start.x + kCharWidth * static_cast<int>(j), start.y,
                        ShortText(std::string_view(line).substr(j, 1))});
    }
  }
  return layout;
}

void AdvanceTextColor(Greeting& g) {
  ++g.TextColor;
  if (g.TextColor > 15) g.TextColor = 1;
}

void AdvanceParticleColor(Greeting& g) {
  g.ParticleColor = (g.ParticleColor + 1) % 16;
}

// Every position advances TextColor, also one past the end of the text.
void TextPass(Greeting& g, const Layout& text, Ink ink) {
  for (const Position& p : text) {
    AdvanceTextColor(g);
    platform::SetColor(ink == Ink::kGrey ? kGreyColor : static_cast<std::uint16_t>(g.TextColor));
    platform::OutTextXY(p.x, p.y, p.character);
  }
}

void AddParticle(Greeting& g, const Scan& scan, int x, int y) {
  if (g.ParticleCount >= scan.capacity) return;  // the table is full: the pixel is left out
  const auto n = static_cast<std::size_t>(g.ParticleCount++);
  g.HomeX[n] = g.PosX[n] = static_cast<std::int16_t>(x);
  g.HomeY[n] = g.PosY[n] = static_cast<std::int16_t>(y);
}

// Column by column from the left, each column from the top.
void ScanLitPixels(Greeting& g, const Scan& scan) {
  for (int x = scan.left; x <= scan.right; ++x) {
    for (int y = scan.top; y <= scan.bottom; ++y) {
      if (platform::GetPixel(x, y) != 0) AddParticle(g, scan, x, y);
    }
  }
}

void ChooseScatterPoints(Greeting& g) {
  for (std::size_t n = 0; n < static_cast<std::size_t>(g.ParticleCount); ++n) {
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

// The next place is worked out first and kept at hand: to the compiler a pixel
// written might be any byte, so after each it reads the tables again.
void StepParticle(Greeting& g, std::size_t n, std::int16_t dx, std::int16_t dy) {
  const std::int16_t x = StepTowards(g.PosX[n], dx);
  const std::int16_t y = StepTowards(g.PosY[n], dy);
  platform::PutPixel(g.PosX[n], g.PosY[n], 0);
  g.PosX[n] = x;
  g.PosY[n] = y;
  AdvanceParticleColor(g);
  platform::PutPixel(x, y, static_cast<std::uint16_t>(g.ParticleColor));
}

void Stage(Greeting& g, const ParticleArray& dest_x, const ParticleArray& dest_y) {
  for (int frame = 1; frame <= kStageFrames; ++frame) {
    for (std::size_t n = 0; n < static_cast<std::size_t>(g.ParticleCount); ++n) {
      StepParticle(g, n, dest_x[n], dest_y[n]);
    }
    platform::WaitMilliseconds(12);
  }
}

}  // namespace

std::string OriginalAsShown(show::CardTextId id) {
  const bool lead = id == show::CardTextId::kOpeningLead || id == show::CardTextId::kClosingLead;
  const std::string stored = show::WordsOf(id).original;
  return stored.substr(0, static_cast<std::size_t>(lead ? kLeadPositions : kParticlePositions));
}

LineStart OwnLineStart(int line, int lines, int length) {
  return {160 - 4 * length, kTextY + 10 * line - 5 * (lines - 1)};
}

void ParticleGreeting(std::int16_t kind) {
  ParticleGreeting(kind, show::GreetingWords{});
}

void ParticleGreeting(std::int16_t kind, const show::GreetingWords& words) {
  const Scan& scan = words.particle ? kOwnScan : kOriginalScan;
  Greeting g(scan.capacity);
  g.LeadText =
      words.lead ? OwnLayout(*words.lead) : OriginalLayout(OriginalLead(kind), kLeadPositions);
  g.ParticleText = words.particle ? OwnLayout(*words.particle)
                                  : OriginalLayout(OriginalParticleText(kind), kParticlePositions);

  TextPass(g, g.ParticleText, Ink::kGrey);
  ScanLitPixels(g, scan);
  platform::ClearViewPort();

  TextPass(g, g.LeadText, Ink::kCycling);
  platform::WaitMilliseconds(800);
  ChooseScatterPoints(g);
  platform::WaitMilliseconds(500);
  platform::ClearViewPort();

  Stage(g, g.ScatterX, g.ScatterY);
  Stage(g, g.HomeX, g.HomeY);

  TextPass(g, g.ParticleText, Ink::kCycling);
  platform::WaitMilliseconds(1000);
}

}  // namespace greeting
