// Checks on the two bitmap fonts: coverage, blank codes, code page 437 in the 8×16 face, spacing
// rules of the 8×8 face, and shapes that would reveal a glyph table shifted by one code.
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <set>
#include <span>
#include <string_view>
#include <vector>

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

TEST(FontsTest, The8x8FaceIsBlankOutsidePrintableAscii) {
  for (int code : {0x00, 0x01, 0x0A, 0x1F, 0x7F, 0x80, 0xB3, 0xDB, 0xFF}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(SetPixels(Glyph8x8(static_cast<std::uint8_t>(code))), 0);
  }
}

// The text mode shows code page 437: symbols, accented letters, box drawing.
TEST(FontsTest, The8x16FaceDrawsEveryCodeOfCodePage437) {
  std::set<std::vector<std::uint8_t>> seen;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto glyph = Glyph8x16(static_cast<std::uint8_t>(code));
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;  // NUL, space, no-break space
    EXPECT_EQ(SetPixels(glyph) == 0, blank);
    if (!blank) {
      EXPECT_TRUE(seen.emplace(glyph.begin(), glyph.end()).second) << "same as another";
    }
  }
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

// Text is drawn one character every 8 pixels, so the glyph itself must leave the gap.
TEST(FontsTest, LettersAndDigitsOf8x8KeepTheirSpacingColumnAndRow) {
  for (int code = 0x21; code <= 0x7E; ++code) {
    if (!std::isalnum(code)) continue;
    SCOPED_TRACE(static_cast<char>(code));
    const auto glyph = Glyph8x8(static_cast<std::uint8_t>(code));
    for (std::uint8_t row : glyph) EXPECT_EQ(row & 0x01, 0) << "column 7 is set";
    const bool descender =
        std::string_view("gjpqy").find(static_cast<char>(code)) != std::string_view::npos;
    EXPECT_EQ(glyph[7] != 0, descender) << "row 7 is for descenders only";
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
