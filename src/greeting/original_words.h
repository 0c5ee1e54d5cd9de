// The original's texts of the two greetings (kind 1 opens, kind 2 closes the
// show) and how many of their characters are drawn: a header-only table, so
// that what tells a card's words reads the same texts the greeting draws.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace greeting {

// Only positions 1 to this of each text are drawn, whatever the text's length.
inline constexpr int kLeadPositions = 21;
inline constexpr int kParticlePositions = 15;

// Any other kind has empty texts: nothing is drawn and no particle made.
constexpr std::string_view OriginalLeadText(std::int16_t kind) {
  if (kind == 1) return "...HAPPY AND FINE ... ";
  if (kind == 2) return "NEW YEAR'S EVE........ ";
  return {};
}

constexpr std::string_view OriginalParticleString(std::int16_t kind) {
  if (kind == 1) return "...END OF YEAR...";
  if (kind == 2) return "CHRISMAS EVE.";
  return {};
}

// The characters of an original text the screen shows.
constexpr std::string_view Drawn(std::string_view text, int positions) {
  return text.substr(0, std::min(text.size(), static_cast<std::size_t>(positions)));
}

}  // namespace greeting
