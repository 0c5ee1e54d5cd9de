// Checks on the two bitmap fonts: coverage of every code page and blank codes, the 8×8 face's
// spacing and accent rules and joining box drawing, and shapes that would reveal a glyph table
// shifted by one code.
#include "platform/fonts.h"

#include <gtest/gtest.h>
#include <unictype.h>
#include <uninorm.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_pages.h"

namespace {

using platform::Glyph8x16;
using platform::Glyph8x8;

template <std::size_t N>
int SetPixels(std::span<const std::uint8_t, N> glyph) {
  int count = 0;
  for (std::uint8_t row : glyph) count += std::popcount(row);
  return count;
}

// The rows of the glyph that hold at least one set pixel, top to bottom.
template <std::size_t N>
std::vector<std::size_t> InkedRows(std::span<const std::uint8_t, N> glyph) {
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < N; ++row) {
    if (glyph[row] != 0) rows.push_back(row);
  }
  return rows;
}

// Every code has ink and a shape of its own, but for NUL, space and no-break space.
template <typename Face>
void ExpectEveryCodeDrawnOnce(Face face) {
  std::set<std::vector<std::uint8_t>> seen;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto glyph = face(static_cast<std::uint8_t>(code));
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
    EXPECT_EQ(SetPixels(glyph) == 0, blank);
    if (!blank) {
      EXPECT_TRUE(seen.emplace(glyph.begin(), glyph.end()).second) << "same as another";
    }
  }
}

// The graphics text output draws every code, so the 8×8 face covers code page 437 too.
TEST(FontsTest, The8x8FaceDrawsEveryCodeOfCodePage437) {
  ExpectEveryCodeDrawnOnce([](std::uint8_t code) { return Glyph8x8(code); });
}

// Code page 437's face is the one every card drawn in 437 is drawn in: its glyphs keep their
// bits, all but the accented capitals redrawn so that a mark stands clear (Ä Å É Ö Ü Ñ).
TEST(FontsTest, CodePage437KeepsItsGlyphsButTheRedrawnCapitals) {
  constexpr std::uint8_t kRedrawn[] = {0x8E, 0x8F, 0x90, 0x99, 0x9A, 0xA5};
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a over the rows, code by code
  for (int code = 0; code < 256; ++code) {
    if (std::find(std::begin(kRedrawn), std::end(kRedrawn), code) != std::end(kRedrawn)) continue;
    for (std::uint8_t row : Glyph8x8(static_cast<std::uint8_t>(code))) {
      hash = (hash ^ row) * 0x100000001B3u;
    }
  }
  EXPECT_EQ(hash, 0x8F1A8541C846E690u);
}

bool IsCyrillicOrGreek(char32_t c) {
  return c >= 0x0370 && c <= 0x04FF;
}

// The face of every code page: each character drawn, and no two alike but a Cyrillic or
// Greek letter and the Latin one it looks like, which must be the same glyph (866 has A and
// А both). Only NUL, the spaces and the codes a code page leaves undefined are blank.
TEST(FontsTest, EveryCodePageIsDrawnWholeWithDistinctGlyphs) {
  for (const platform::CodePageTable& page : platform::kCodePages) {
    SCOPED_TRACE(page.number);
    std::map<std::vector<std::uint8_t>, char32_t> seen;
    for (int code = 0; code < 256; ++code) {
      SCOPED_TRACE(code);
      const char32_t c = platform::DrawnCharacter(page, static_cast<std::uint8_t>(code));
      const auto glyph = Glyph8x8(static_cast<std::uint8_t>(code), page.number);
      const bool blank = c == 0 || c == U' ' || c == 0xA0;
      EXPECT_EQ(SetPixels(glyph) == 0, blank);
      if (blank) continue;
      const auto [at, fresh] =
          seen.emplace(std::vector<std::uint8_t>(glyph.begin(), glyph.end()), c);
      if (!fresh && at->second != c) {  // 850 has ¶ and § in both halves
        EXPECT_NE(IsCyrillicOrGreek(c), IsCyrillicOrGreek(at->second))
            << "U+" << std::hex << static_cast<unsigned>(c) << " looks like U+"
            << static_cast<unsigned>(at->second);
      }
    }
  }
  constexpr std::pair<std::uint8_t, char> kSameAsLatin[] = {
      {0x80, 'A'}, {0x82, 'B'}, {0x85, 'E'}, {0x8E, 'O'}, {0x90, 'P'}, {0x91, 'C'},
      {0xA0, 'a'}, {0xA5, 'e'}, {0xAE, 'o'}, {0xE0, 'p'}, {0xE1, 'c'}, {0xE5, 'x'}};
  for (auto [cyrillic, latin] : kSameAsLatin) {
    SCOPED_TRACE(latin);
    const auto a = Glyph8x8(cyrillic, 866);
    const auto b = Glyph8x8(static_cast<std::uint8_t>(latin), 866);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
  }
}

// An accented capital stands apart from its base letter by at least two pixels, and a
// diaeresis or a ring stands clear of the letter, a blank row between: at the show's size
// MÜLLER must not read as MULLER. Each code page's accented capitals, found by Unicode's
// own decomposition.
TEST(FontsTest, AccentedCapitalsOfEveryCodePageStandApartFromTheirBase) {
  int checked = 0;
  for (const platform::CodePageTable& page : platform::kCodePages) {
    SCOPED_TRACE(page.number);
    for (int code = 0x80; code < 256; ++code) {
      const char32_t c = platform::CharacterOf(page, static_cast<std::uint8_t>(code));
      ucs4_t parts[UC_DECOMPOSITION_MAX_LENGTH];
      if (c == 0 || !uc_is_upper(c) || uc_canonical_decomposition(c, parts) != 2) continue;
      const std::optional<std::uint8_t> base = platform::CodeOf(page, parts[0]);
      if (!base) continue;
      SCOPED_TRACE(code);
      ++checked;
      const auto glyph = Glyph8x8(static_cast<std::uint8_t>(code), page.number);
      const auto base_glyph = Glyph8x8(*base, page.number);
      int differ = 0;
      for (std::size_t row = 0; row < 8; ++row) {
        differ += std::popcount(static_cast<unsigned>(glyph[row] ^ base_glyph[row]));
      }
      EXPECT_GE(differ, 2);
      if (parts[1] == 0x0308 || parts[1] == 0x030A) {
        const std::vector<std::size_t> inked = InkedRows(glyph);
        ASSERT_FALSE(inked.empty());
        bool gap = false;
        for (std::size_t i = 1; i < inked.size(); ++i) gap = gap || inked[i] > inked[i - 1] + 1;
        EXPECT_TRUE(gap) << "the mark touches the letter";
      }
    }
  }
  EXPECT_GT(checked, 100);  // the decomposition found the accented capitals
}

// The show's golden pictures are drawn in these glyphs: printable ASCII must never change.
TEST(FontsTest, The8x8AsciiGlyphsKeepTheirShapes) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a over the rows of 0x20..0x7E
  for (int code = 0x20; code <= 0x7E; ++code) {
    for (std::uint8_t row : Glyph8x8(static_cast<std::uint8_t>(code))) {
      hash = (hash ^ row) * 0x100000001b3u;
    }
  }
  EXPECT_EQ(hash, 0xe7b4d5d03c614754u);
}

// The text mode shows code page 437: symbols, accented letters, box drawing.
TEST(FontsTest, The8x16FaceDrawsEveryCodeOfCodePage437) {
  ExpectEveryCodeDrawnOnce(Glyph8x16);
  // Lines of box drawing meet their neighbours: vertical ones reach the top and bottom
  // rows, horizontal ones both side columns.
  for (int code : {0xB3, 0xBA, 0xC5, 0xCE, 0xDB}) {
    SCOPED_TRACE(code);
    const auto glyph = Glyph8x16(static_cast<std::uint8_t>(code));
    EXPECT_NE(glyph[0], 0);
    EXPECT_NE(glyph[15], 0);
  }
  for (int code : {0xC4, 0xCD, 0xC5, 0xCE, 0xDB}) {
    SCOPED_TRACE(code);
    std::uint8_t columns = 0;
    for (std::uint8_t row : Glyph8x16(static_cast<std::uint8_t>(code))) columns |= row;
    EXPECT_EQ(columns & 0x81, 0x81);
  }
}

TEST(FontsTest, EveryPrintableCharacterButSpaceHasInkAndItsOwnShape) {
  EXPECT_EQ(SetPixels(Glyph8x8(' ')), 0);
  EXPECT_EQ(SetPixels(Glyph8x16(' ')), 0);
  std::set<std::vector<std::uint8_t>> seen8, seen16;
  for (int code = 0x21; code <= 0x7E; ++code) {
    SCOPED_TRACE(static_cast<char>(code));
    const auto glyph8 = Glyph8x8(static_cast<std::uint8_t>(code));
    const auto glyph16 = Glyph8x16(static_cast<std::uint8_t>(code));
    EXPECT_GT(SetPixels(glyph8), 0);
    EXPECT_GT(SetPixels(glyph16), 0);
    EXPECT_TRUE(seen8.emplace(glyph8.begin(), glyph8.end()).second) << "same as another glyph";
    EXPECT_TRUE(seen16.emplace(glyph16.begin(), glyph16.end()).second) << "same as another glyph";
  }
}

// The letters of code page 437 beyond ASCII: accented Latin, then Greek (∞ and ∩ are not).
bool IsLetter(int code) {
  return std::isalnum(code) || (code >= 0x80 && code <= 0x9A) || code == 0x9F ||
         (code >= 0xA0 && code <= 0xA5) || (code >= 0xE0 && code <= 0xEB) || code == 0xED ||
         code == 0xEE;
}

// Text is drawn one character every 8 pixels, so the glyph itself must leave the gap.
TEST(FontsTest, LettersAndDigitsOf8x8KeepTheirSpacingColumnAndRow) {
  // Row 7 is for descenders: g j p q y, the cedillas of Ç ç, ÿ, ƒ, µ and φ.
  const std::set<int> descenders = {'g', 'j', 'p', 'q', 'y', 0x80, 0x87, 0x98, 0x9F, 0xE6, 0xED};
  for (int code = 0x21; code <= 0xFE; ++code) {
    if (!IsLetter(code)) continue;
    SCOPED_TRACE(code);
    const auto glyph = Glyph8x8(static_cast<std::uint8_t>(code));
    for (std::uint8_t row : glyph) EXPECT_EQ(row & 0x01, 0) << "column 7 is set";
    EXPECT_EQ(glyph[7] != 0, descenders.contains(code)) << "row 7 is for descenders only";
  }
}

// An accented lower-case letter is its base letter, x-height untouched, with a mark in rows
// 0..1. An accented capital keeps the cap height with its mark on top, sits on the same
// baseline as its base, and never looks like its lower case.
TEST(FontsTest, AccentedLettersOf8x8KeepTheirBaseLetter) {
  struct Pair {
    int capital;
    char capital_base;
    int small;
    char small_base;
  };
  constexpr Pair kPairs[] = {
      {0x8E, 'A', 0x84, 'a'}, {0x8F, 'A', 0x86, 'a'}, {0x90, 'E', 0x82, 'e'},
      {0x99, 'O', 0x94, 'o'}, {0x9A, 'U', 0x81, 'u'}, {0xA5, 'N', 0xA4, 'n'},
  };
  for (const Pair& pair : kPairs) {
    SCOPED_TRACE(pair.capital);
    const auto capital = Glyph8x8(static_cast<std::uint8_t>(pair.capital));
    const auto small = Glyph8x8(static_cast<std::uint8_t>(pair.small));
    const auto capital_base = Glyph8x8(static_cast<std::uint8_t>(pair.capital_base));
    const auto small_base = Glyph8x8(static_cast<std::uint8_t>(pair.small_base));
    EXPECT_TRUE(std::equal(small.begin() + 2, small.end(), small_base.begin() + 2));
    EXPECT_NE(small[0] | small[1], 0) << "no mark on the lower case";
    EXPECT_NE(capital[0], 0) << "the mark starts at the cap height";
    EXPECT_EQ(capital[6], capital_base[6]) << "off the baseline";
    EXPECT_EQ(capital[7], 0);
    EXPECT_FALSE(std::equal(capital.begin(), capital.end(), small.begin()))
        << "capital and lower case look alike";
  }
  // Lower case with a mark that is its only change from the base letter, i losing its dot.
  constexpr std::pair<int, char> kSmall[] = {{0x85, 'a'}, {0x8A, 'e'}, {0x8C, 'i'}, {0x93, 'o'},
                                             {0x97, 'u'}, {0x98, 'y'}, {0xA1, 'i'}};
  for (auto [code, base] : kSmall) {
    SCOPED_TRACE(code);
    const auto glyph = Glyph8x8(static_cast<std::uint8_t>(code));
    const auto base_glyph = Glyph8x8(static_cast<std::uint8_t>(base));
    EXPECT_TRUE(std::equal(glyph.begin() + 2, glyph.end(), base_glyph.begin() + 2));
    EXPECT_NE(glyph[0] | glyph[1], 0);
  }
  // The cedilla hangs below an unchanged letter.
  constexpr std::pair<int, char> kCedillas[] = {{0x80, 'C'}, {0x87, 'c'}};
  for (auto [code, base] : kCedillas) {
    SCOPED_TRACE(code);
    const auto glyph = Glyph8x8(static_cast<std::uint8_t>(code));
    const auto base_glyph = Glyph8x8(static_cast<std::uint8_t>(base));
    EXPECT_TRUE(std::equal(glyph.begin(), glyph.begin() + 7, base_glyph.begin()));
    EXPECT_NE(glyph[7], 0);
  }
}

// The edges of a glyph, as bytes: top and bottom rows, and the left and right columns read
// top to bottom (most significant bit row 0).
struct Edges {
  std::uint8_t top, bottom, left, right;
  bool operator==(const Edges&) const = default;
};

Edges EdgesOf(std::span<const std::uint8_t, 8> glyph) {
  Edges edges{glyph[0], glyph[7], 0, 0};
  for (std::size_t row = 0; row < 8; ++row) {
    if (glyph[row] & 0x80) edges.left |= static_cast<std::uint8_t>(0x80u >> row);
    if (glyph[row] & 0x01) edges.right |= static_cast<std::uint8_t>(0x80u >> row);
  }
  return edges;
}

void PrintTo(const Edges& edges, std::ostream* out) {
  *out << std::hex << "{top " << +edges.top << ", bottom " << +edges.bottom << ", left "
       << +edges.left << ", right " << +edges.right << "}";
}

// Box drawing and blocks join their neighbours in every direction: a line leaves each edge it
// runs to at the same place as the line it meets there, and nowhere else.
TEST(FontsTest, BoxDrawingOf8x8JoinsItsNeighbours) {
  constexpr std::uint8_t o = 0x00;  // no line
  constexpr std::uint8_t s = 0x18;  // single: two pixels wide, in the middle
  constexpr std::uint8_t d = 0x24;  // double: two lines, either side of a single
  struct Join {
    int code;
    Edges edges;  // top, bottom, left, right
  };
  // clang-format off
  constexpr Join kJoins[] = {
      {0xB3, {s, s, o, o}}, {0xB4, {s, s, s, o}}, {0xB5, {s, s, d, o}}, {0xB6, {d, d, s, o}},
      {0xB7, {o, d, s, o}}, {0xB8, {o, s, d, o}}, {0xB9, {d, d, d, o}}, {0xBA, {d, d, o, o}},
      {0xBB, {o, d, d, o}}, {0xBC, {d, o, d, o}}, {0xBD, {d, o, s, o}}, {0xBE, {s, o, d, o}},
      {0xBF, {o, s, s, o}}, {0xC0, {s, o, o, s}}, {0xC1, {s, o, s, s}}, {0xC2, {o, s, s, s}},
      {0xC3, {s, s, o, s}}, {0xC4, {o, o, s, s}}, {0xC5, {s, s, s, s}}, {0xC6, {s, s, o, d}},
      {0xC7, {d, d, o, s}}, {0xC8, {d, o, o, d}}, {0xC9, {o, d, o, d}}, {0xCA, {d, o, d, d}},
      {0xCB, {o, d, d, d}}, {0xCC, {d, d, o, d}}, {0xCD, {o, o, d, d}}, {0xCE, {d, d, d, d}},
      {0xCF, {s, o, d, d}}, {0xD0, {d, o, s, s}}, {0xD1, {o, s, d, d}}, {0xD2, {o, d, s, s}},
      {0xD3, {d, o, o, s}}, {0xD4, {s, o, o, d}}, {0xD5, {o, s, o, d}}, {0xD6, {o, d, o, s}},
      {0xD7, {d, d, s, s}}, {0xD8, {s, s, d, d}}, {0xD9, {s, o, s, o}}, {0xDA, {o, s, o, s}},
      {0xDB, {0xFF, 0xFF, 0xFF, 0xFF}},  // █
      {0xDC, {o, 0xFF, 0x0F, 0x0F}},     // ▄
      {0xDD, {0xF0, 0xF0, 0xFF, o}},     // ▌
      {0xDE, {0x0F, 0x0F, o, 0xFF}},     // ▐
      {0xDF, {0xFF, o, 0xF0, 0xF0}},     // ▀
  };
  // clang-format on
  for (const Join& join : kJoins) {
    SCOPED_TRACE(join.code);
    EXPECT_EQ(EdgesOf(Glyph8x8(static_cast<std::uint8_t>(join.code))), join.edges);
  }
  // The integral's halves stack into one sign.
  const auto top = Glyph8x8(0xF4);
  const auto bottom = Glyph8x8(0xF5);
  EXPECT_NE(top[7], 0);
  EXPECT_EQ(top[7], bottom[0]);
}

// The shades tile without seams and darken from ░ to ▓.
TEST(FontsTest, ShadesOf8x8TileAndDarken) {
  int previous = 0;
  for (int code : {0xB0, 0xB1, 0xB2}) {
    SCOPED_TRACE(code);
    const auto glyph = Glyph8x8(static_cast<std::uint8_t>(code));
    for (std::size_t row = 0; row < 8; ++row) {
      EXPECT_EQ(glyph[row], glyph[(row + 4) % 8]) << "does not repeat down";
      EXPECT_EQ(glyph[row], std::rotr(glyph[row], 4)) << "does not repeat across";
    }
    EXPECT_GT(SetPixels(glyph), previous);
    previous = SetPixels(glyph);
  }
}

TEST(FontsTest, PeriodSitsLowAndApostropheHighAndBothAreSolid) {
  const auto period8 = InkedRows(Glyph8x8('.'));
  ASSERT_GE(period8.size(), 2u);
  EXPECT_GE(period8.front(), 4u);
  EXPECT_GE(SetPixels(Glyph8x8('.')), 4);
  const auto apostrophe8 = InkedRows(Glyph8x8('\''));
  ASSERT_GE(apostrophe8.size(), 2u);
  EXPECT_LE(apostrophe8.back(), 3u);

  const auto period16 = InkedRows(Glyph8x16('.'));
  ASSERT_FALSE(period16.empty());
  EXPECT_GE(period16.front(), 9u);
  const auto apostrophe16 = InkedRows(Glyph8x16('\''));
  ASSERT_FALSE(apostrophe16.empty());
  EXPECT_LE(apostrophe16.back(), 7u);
}

// A capital I is a full-height stem with the same bar on top and bottom.
TEST(FontsTest, CapitalIIsASymmetricFullHeightStem) {
  const auto glyph8 = Glyph8x8('I');
  EXPECT_EQ(InkedRows(glyph8), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(glyph8[0], glyph8[6]);
  EXPECT_EQ(glyph8[2], glyph8[4]);
  EXPECT_GT(std::popcount(glyph8[0]), 2);

  const auto rows16 = InkedRows(Glyph8x16('I'));
  ASSERT_GE(rows16.size(), 9u);
  const auto glyph16 = Glyph8x16('I');
  EXPECT_EQ(glyph16[rows16.front()], glyph16[rows16.back()]);
  EXPECT_TRUE(std::all_of(rows16.begin() + 1, rows16.end() - 1,
                          [&](std::size_t row) { return glyph16[row] == glyph16[rows16[1]]; }));
}

}  // namespace
