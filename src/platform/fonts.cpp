// The PC's two bitmap fonts, both our own, made at compile time: the 8×8 face is drawn
// as ASCII art with its accented letters composed here from a base letter and a mark;
// the 8×16 face of the text mode is the 8×8 one at twice its height (see docs/FONTS.md).
#include "platform/fonts.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace platform {
namespace {

// One 8×8 glyph: its code, then eight rows of eight cells, 'X' set and '.' clear.
struct GlyphArt {
  int code;
  std::string_view art;
};

constexpr GlyphArt kArt8x8[] = {
#include "platform/font8x8_data.inc"
};

// The marks of the accented letters, drawn for a letter seven pixels wide. The diaeresis
// takes one row, like the dot of i; the others take two. The cedilla hangs in row 7.
enum class Mark { kAcute, kGrave, kCircumflex, kDiaeresis, kRing, kTilde, kCedilla };

struct MarkArt {
  Mark mark;
  std::string_view art;  // one or two rows of eight cells
  bool below;
};

// clang-format off
constexpr MarkArt kMarks[] = {
    {Mark::kAcute,      "....XX.." "...XX...", false},
    {Mark::kGrave,      "..XX...." "...XX...", false},
    {Mark::kCircumflex, "..XXX..." ".XX.XX..", false},
    {Mark::kDiaeresis,  ".XX.XX..", false},
    {Mark::kRing,       "..XXX..." "..X.X...", false},
    {Mark::kTilde,      "..XX..X." ".X..XX..", false},
    {Mark::kCedilla,    "...XX...", true},
};
// clang-format on

// The accented letters of code page 437, each its base letter and a mark.
struct Accented {
  int code;
  char base;
  Mark mark;
};

constexpr Accented kAccented[] = {
    {0x80, 'C', Mark::kCedilla},     // Ç
    {0x81, 'u', Mark::kDiaeresis},   // ü
    {0x82, 'e', Mark::kAcute},       // é
    {0x83, 'a', Mark::kCircumflex},  // â
    {0x84, 'a', Mark::kDiaeresis},   // ä
    {0x85, 'a', Mark::kGrave},       // à
    {0x86, 'a', Mark::kRing},        // å
    {0x87, 'c', Mark::kCedilla},     // ç
    {0x88, 'e', Mark::kCircumflex},  // ê
    {0x89, 'e', Mark::kDiaeresis},   // ë
    {0x8A, 'e', Mark::kGrave},       // è
    {0x8B, 'i', Mark::kDiaeresis},   // ï
    {0x8C, 'i', Mark::kCircumflex},  // î
    {0x8D, 'i', Mark::kGrave},       // ì
    {0x8E, 'A', Mark::kDiaeresis},   // Ä
    {0x8F, 'A', Mark::kRing},        // Å
    {0x90, 'E', Mark::kAcute},       // É
    {0x93, 'o', Mark::kCircumflex},  // ô
    {0x94, 'o', Mark::kDiaeresis},   // ö
    {0x95, 'o', Mark::kGrave},       // ò
    {0x96, 'u', Mark::kCircumflex},  // û
    {0x97, 'u', Mark::kGrave},       // ù
    {0x98, 'y', Mark::kDiaeresis},   // ÿ
    {0x99, 'O', Mark::kDiaeresis},   // Ö
    {0x9A, 'U', Mark::kDiaeresis},   // Ü
    {0xA0, 'a', Mark::kAcute},       // á
    {0xA1, 'i', Mark::kAcute},       // í
    {0xA2, 'o', Mark::kAcute},       // ó
    {0xA3, 'u', Mark::kAcute},       // ú
    {0xA4, 'n', Mark::kTilde},       // ñ
    {0xA5, 'N', Mark::kTilde},       // Ñ
};

// A capital under a mark gives up as many of its rows 0..6 as the mark takes, so that mark
// and letter together keep the height of a capital: first rows[0], then rows[1] as well.
// The rows given up repeat their neighbour, so curves and bars stay whole; N gives up its
// top row second, so that its diagonal still runs from corner to corner.
struct Squeeze {
  char capital;
  std::array<std::size_t, 2> rows;
};

constexpr Squeeze kSqueezes[] = {
    {'A', {3, 5}}, {'E', {5, 2}}, {'N', {6, 0}}, {'O', {3, 2}}, {'U', {3, 2}},
};

using Glyph = std::array<std::uint8_t, 8>;
using Font8x8 = std::array<Glyph, 256>;
using Font8x16 = std::array<std::array<std::uint8_t, 16>, 256>;

// A malformed drawing stops the build: throwing is not allowed in a constant expression.
consteval std::uint8_t PackRow(std::string_view cells) {
  std::uint8_t bits = 0;
  for (std::size_t column = 0; column < 8; ++column) {
    if (cells[column] == 'X') {
      bits |= static_cast<std::uint8_t>(0x80u >> column);
    } else if (cells[column] != '.') {
      throw "glyph art uses only 'X' and '.'";
    }
  }
  return bits;
}

consteval Glyph Compose(const Glyph& base, char base_code, const MarkArt& mark) {
  if (mark.art.size() != 8 && mark.art.size() != 16) throw "a mark is one or two rows";
  const std::size_t mark_rows = mark.art.size() / 8;
  Glyph glyph = base;
  if (mark.below) {
    if (mark_rows != 1 || base[7] != 0) throw "a mark below needs a free row 7";
    glyph[7] = PackRow(mark.art);
    return glyph;
  }
  if (base_code >= 'a' && base_code <= 'z') {
    // Lower case keeps its x-height and takes the mark in rows 0..1, in place of the dot of i.
    if ((base[0] != 0 || base[1] != 0) && base_code != 'i') throw "base letter is in rows 0..1";
    glyph[0] = glyph[1] = 0;
  } else {
    const Squeeze* squeeze = nullptr;
    for (const Squeeze& entry : kSqueezes) {
      if (entry.capital == base_code) squeeze = &entry;
    }
    if (squeeze == nullptr) throw "capital under a mark has no squeeze";
    std::size_t row = 7;
    for (std::size_t from = 7; from-- > 0;) {
      if (from == squeeze->rows[0] || (mark_rows == 2 && from == squeeze->rows[1])) continue;
      glyph[--row] = base[from];
    }
  }
  for (std::size_t row = 0; row < mark_rows; ++row) {
    glyph[row] = PackRow(mark.art.substr(row * 8, 8));
  }
  return glyph;
}

consteval Font8x8 PackFont8x8() {
  Font8x8 font{};
  std::array<bool, 256> drawn{};
  for (const GlyphArt& glyph : kArt8x8) {
    if (glyph.code < 0 || glyph.code > 0xFF) throw "glyph code out of range";
    const auto code = static_cast<std::size_t>(glyph.code);
    if (glyph.art.size() != 64) throw "glyph art must be 8 rows of 8 cells";
    if (drawn[code]) throw "glyph drawn twice";
    drawn[code] = true;
    for (std::size_t row = 0; row < 8; ++row) {
      font[code][row] = PackRow(glyph.art.substr(row * 8, 8));
    }
  }
  for (const Accented& letter : kAccented) {
    const auto code = static_cast<std::size_t>(letter.code);
    if (drawn[code]) throw "accented letter both drawn and composed";
    drawn[code] = true;
    const auto base = static_cast<std::size_t>(letter.base);
    if (!drawn[base]) throw "base letter not drawn";
    const MarkArt* mark = nullptr;
    for (const MarkArt& entry : kMarks) {
      if (entry.mark == letter.mark) mark = &entry;
    }
    if (mark == nullptr) throw "mark not drawn";
    font[code] = Compose(font[base], letter.base, *mark);
  }
  return font;
}

constexpr Font8x8 kFont8x8 = PackFont8x8();

// Each row of the 8×8 glyph twice, the second time only where the row below goes on:
// vertical strokes double, horizontal ones stay one pixel thin, as on a VGA's 8×16
// face. Box drawing, blocks and shades (0xB0..0xDF) double outright, so that they
// meet their neighbours above and below and keep their patterns.
constexpr Font8x16 StretchFont8x8() {
  Font8x16 font{};
  for (std::size_t code = 0; code < 256; ++code) {
    const bool joins = code >= 0xB0 && code <= 0xDF;
    for (std::size_t row = 0; row < 8; ++row) {
      const std::uint8_t here = kFont8x8[code][row];
      const std::uint8_t below = row + 1 < 8 ? kFont8x8[code][row + 1] : 0;
      font[code][2 * row] = here;
      font[code][2 * row + 1] = joins ? here : static_cast<std::uint8_t>(here & below);
    }
  }
  return font;
}

constexpr Font8x16 kFont8x16 = StretchFont8x8();

}  // namespace

std::span<const std::uint8_t, 8> Glyph8x8(std::uint8_t code) {
  return kFont8x8[code];
}

std::span<const std::uint8_t, 16> Glyph8x16(std::uint8_t code) {
  return kFont8x16[code];
}

}  // namespace platform
