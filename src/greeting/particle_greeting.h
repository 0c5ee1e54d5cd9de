// The particle greeting that opens (kind 1) and closes (kind 2) the show, with
// the original's texts or with words of one's own.
#pragma once

#include <cstdint>
#include <string>

#include "show/card.h"

namespace greeting {

// The original's particle table; own words get one that holds every lit pixel
// of three full lines of 8×8 characters.
inline constexpr int MaxParticles = 1232;
inline constexpr int MaxOwnParticles = show::kMaxLines * show::kMaxLineLength * 64;

struct LineStart {
  int x = 0;
  int y = 0;
};

// Where own words put the first character of line `line` (from 0) of a text
// of `lines` lines, when that line is `length` characters long: each line
// centred on x = 160, the lines 10 pixels apart and centred on y = 64 + 4.
LineStart OwnLineStart(int line, int lines, int length);

// The original's text as its fixed positions draw it: the form a card maker
// shows and takes back as the original's.
std::string OriginalAsShown(show::CardTextId id);

// The original's texts for `kind`.
void ParticleGreeting(std::int16_t kind);
// The texts of `words`, each the original's for `kind` where it holds none.
void ParticleGreeting(std::int16_t kind, const show::GreetingWords& words);

}  // namespace greeting
