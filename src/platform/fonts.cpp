// The PC's two bitmap fonts, packed at compile time from their data files: the 8×8
// face is our own, drawn as ASCII art; the 8×16 face is generated (see docs/FONTS.md).
#include "platform/fonts.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace platform {
namespace {

// One 8×8 glyph: eight rows of eight cells, 'X' set and '.' clear.
struct GlyphArt {
  char code;
  std::string_view art;
};

constexpr GlyphArt kArt8x8[] = {
#include "platform/font8x8_data.inc"
};

using Font8x8 = std::array<std::array<std::uint8_t, 8>, 256>;
using Font8x16 = std::array<std::array<std::uint8_t, 16>, 256>;

// A malformed drawing stops the build: throwing is not allowed in a constant expression.
consteval Font8x8 PackFont8x8() {
  Font8x8 font{};
  std::array<bool, 256> drawn{};
  for (const GlyphArt& glyph : kArt8x8) {
    const auto code = static_cast<std::uint8_t>(glyph.code);
    if (glyph.art.size() != 64) throw "glyph art must be 8 rows of 8 cells";
    if (drawn[code]) throw "glyph drawn twice";
    drawn[code] = true;
    for (std::size_t row = 0; row < 8; ++row) {
      std::uint8_t bits = 0;
      for (std::size_t column = 0; column < 8; ++column) {
        const char cell = glyph.art[row * 8 + column];
        if (cell == 'X') {
          bits |= static_cast<std::uint8_t>(0x80u >> column);
        } else if (cell != '.') {
          throw "glyph art uses only 'X' and '.'";
        }
      }
      font[code][row] = bits;
    }
  }
  return font;
}

constexpr Font8x16 kFont8x16 = {{
#include "platform/font8x16_data.inc"
}};

constexpr Font8x8 kFont8x8 = PackFont8x8();

}  // namespace

std::span<const std::uint8_t, 8> Glyph8x8(std::uint8_t code) {
  return kFont8x8[code];
}

std::span<const std::uint8_t, 16> Glyph8x16(std::uint8_t code) {
  return kFont8x16[code];
}

}  // namespace platform
