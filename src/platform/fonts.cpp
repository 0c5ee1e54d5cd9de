// The PC's two bitmap fonts, both our own, made at compile time: the 8×8 face is drawn
// as ASCII art with its accented letters composed here from a base letter and a mark;
// the 8×16 face of the text mode is the 8×8 one at twice its height (see docs/FONTS.md).
#include "platform/fonts.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/code_pages.h"

namespace platform {
namespace {

// One 8×8 glyph: its character, then eight rows of eight cells, 'X' set and '.' clear.
struct GlyphArt {
  char32_t character;
  std::string_view art;
};

constexpr GlyphArt kArt8x8[] = {
#include "platform/font8x8_data.inc"
};

// The marks of the accented letters, drawn for a letter seven pixels wide. The diaeresis,
// the dot and the macron take one row, like the dot of i; the others above take two. The
// marks below hang in row 7.
enum class Mark {
  kAcute,
  kGrave,
  kCircumflex,
  kDiaeresis,
  kRing,
  kTilde,
  kCedilla,
  kCaron,
  kBreve,
  kDoubleAcute,
  kDotAbove,
  kMacron,
  kOgonek,
  kCommaBelow,
};

struct MarkArt {
  Mark mark;
  std::string_view art;  // one or two rows of eight cells
  bool below;
  bool clear;                          // over a capital, a blank row between mark and letter
  std::string_view over_capital = {};  // wider, over a capital, where it differs
};

// clang-format off
constexpr MarkArt kMarks[] = {
    {Mark::kAcute,       "....XX.." "...XX...", false, false, "....XXX." "...XX..."},
    {Mark::kGrave,       "..XX...." "...XX...", false, false, ".XXX...." "...XX..."},
    {Mark::kCircumflex,  "..XXX..." ".XX.XX..", false, false, "..XXX..." "XX...XX."},
    {Mark::kDiaeresis,   ".XX.XX..", false, true, "XX...XX."},
    {Mark::kRing,        "..XXX..." "..X.X...", false, true},
    {Mark::kTilde,       "..XX..X." ".X..XX..", false, false, ".XXX..X." "X...XX.."},
    {Mark::kCedilla,     "...XX...", true, false},
    {Mark::kCaron,       ".XX.XX.." "..XXX...", false, false, "XX...XX." "..XXX..."},
    {Mark::kBreve,       ".X...X.." "..XXX...", false, false, "XX...XX." ".XXXXX.."},
    {Mark::kDoubleAcute, "..XX.XX." ".XX.XX..", false, false, "..XX.XX." "XX.XX..."},
    {Mark::kDotAbove,    "...XX...", false, true},
    {Mark::kMacron,      ".XXXXX..", false, true, "XXXXXXX."},
    {Mark::kOgonek,      ".....XX.", true, false},
    {Mark::kCommaBelow,  "..XX....", true, false},
};
// clang-format on

// The accented letters of every code page, each its base letter and a mark.
struct Accented {
  char32_t character;
  char32_t base;
  Mark mark;
};

constexpr Accented kAccented[] = {
    {U'Ç', U'C', Mark::kCedilla},     {U'ü', U'u', Mark::kDiaeresis},
    {U'é', U'e', Mark::kAcute},       {U'â', U'a', Mark::kCircumflex},
    {U'ä', U'a', Mark::kDiaeresis},   {U'à', U'a', Mark::kGrave},
    {U'å', U'a', Mark::kRing},        {U'ç', U'c', Mark::kCedilla},
    {U'ê', U'e', Mark::kCircumflex},  {U'ë', U'e', Mark::kDiaeresis},
    {U'è', U'e', Mark::kGrave},       {U'ï', U'i', Mark::kDiaeresis},
    {U'î', U'i', Mark::kCircumflex},  {U'ì', U'i', Mark::kGrave},
    {U'Ä', U'A', Mark::kDiaeresis},   {U'Å', U'A', Mark::kRing},
    {U'É', U'E', Mark::kAcute},       {U'ô', U'o', Mark::kCircumflex},
    {U'ö', U'o', Mark::kDiaeresis},   {U'ò', U'o', Mark::kGrave},
    {U'û', U'u', Mark::kCircumflex},  {U'ù', U'u', Mark::kGrave},
    {U'ÿ', U'y', Mark::kDiaeresis},   {U'Ö', U'O', Mark::kDiaeresis},
    {U'Ü', U'U', Mark::kDiaeresis},   {U'á', U'a', Mark::kAcute},
    {U'í', U'i', Mark::kAcute},       {U'ó', U'o', Mark::kAcute},
    {U'ú', U'u', Mark::kAcute},       {U'ñ', U'n', Mark::kTilde},
    {U'Ñ', U'N', Mark::kTilde},       {U'Á', U'A', Mark::kAcute},
    {U'Â', U'A', Mark::kCircumflex},  {U'À', U'A', Mark::kGrave},
    {U'ã', U'a', Mark::kTilde},       {U'Ã', U'A', Mark::kTilde},
    {U'Ê', U'E', Mark::kCircumflex},  {U'Ë', U'E', Mark::kDiaeresis},
    {U'È', U'E', Mark::kGrave},       {U'Í', U'I', Mark::kAcute},
    {U'Î', U'I', Mark::kCircumflex},  {U'Ï', U'I', Mark::kDiaeresis},
    {U'Ì', U'I', Mark::kGrave},       {U'Ó', U'O', Mark::kAcute},
    {U'Ô', U'O', Mark::kCircumflex},  {U'Ò', U'O', Mark::kGrave},
    {U'õ', U'o', Mark::kTilde},       {U'Õ', U'O', Mark::kTilde},
    {U'Ú', U'U', Mark::kAcute},       {U'Û', U'U', Mark::kCircumflex},
    {U'Ù', U'U', Mark::kGrave},       {U'ý', U'y', Mark::kAcute},
    {U'Ý', U'Y', Mark::kAcute},       {U'ů', U'u', Mark::kRing},
    {U'ć', U'c', Mark::kAcute},       {U'Ő', U'O', Mark::kDoubleAcute},
    {U'ő', U'o', Mark::kDoubleAcute}, {U'Ź', U'Z', Mark::kAcute},
    {U'Ć', U'C', Mark::kAcute},       {U'Ĺ', U'L', Mark::kAcute},
    {U'Ś', U'S', Mark::kAcute},       {U'ś', U's', Mark::kAcute},
    {U'Ť', U'T', Mark::kCaron},       {U'č', U'c', Mark::kCaron},
    {U'Ą', U'A', Mark::kOgonek},      {U'ą', U'a', Mark::kOgonek},
    {U'Ž', U'Z', Mark::kCaron},       {U'ž', U'z', Mark::kCaron},
    {U'Ę', U'E', Mark::kOgonek},      {U'ę', U'e', Mark::kOgonek},
    {U'ź', U'z', Mark::kAcute},       {U'Č', U'C', Mark::kCaron},
    {U'ş', U's', Mark::kCedilla},     {U'Ě', U'E', Mark::kCaron},
    {U'Ş', U'S', Mark::kCedilla},     {U'Ż', U'Z', Mark::kDotAbove},
    {U'ż', U'z', Mark::kDotAbove},    {U'Ă', U'A', Mark::kBreve},
    {U'ă', U'a', Mark::kBreve},       {U'Ď', U'D', Mark::kCaron},
    {U'Ň', U'N', Mark::kCaron},       {U'ě', U'e', Mark::kCaron},
    {U'Ţ', U'T', Mark::kCedilla},     {U'Ů', U'U', Mark::kRing},
    {U'Ń', U'N', Mark::kAcute},       {U'ń', U'n', Mark::kAcute},
    {U'ň', U'n', Mark::kCaron},       {U'Š', U'S', Mark::kCaron},
    {U'š', U's', Mark::kCaron},       {U'Ŕ', U'R', Mark::kAcute},
    {U'ŕ', U'r', Mark::kAcute},       {U'Ű', U'U', Mark::kDoubleAcute},
    {U'ţ', U't', Mark::kCedilla},     {U'ű', U'u', Mark::kDoubleAcute},
    {U'Ř', U'R', Mark::kCaron},       {U'ř', U'r', Mark::kCaron},
    {U'İ', U'I', Mark::kDotAbove},    {U'Ğ', U'G', Mark::kBreve},
    {U'ğ', U'g', Mark::kBreve},       {U'ā', U'a', Mark::kMacron},
    {U'ē', U'e', Mark::kMacron},      {U'Ŗ', U'R', Mark::kCommaBelow},
    {U'ŗ', U'r', Mark::kCommaBelow},  {U'ī', U'i', Mark::kMacron},
    {U'ō', U'o', Mark::kMacron},      {U'Ģ', U'G', Mark::kCommaBelow},
    {U'Ā', U'A', Mark::kMacron},      {U'Ī', U'I', Mark::kMacron},
    {U'Ė', U'E', Mark::kDotAbove},    {U'Į', U'I', Mark::kOgonek},
    {U'Ų', U'U', Mark::kOgonek},      {U'Ū', U'U', Mark::kMacron},
    {U'ė', U'e', Mark::kDotAbove},    {U'į', U'i', Mark::kOgonek},
    {U'ų', U'u', Mark::kOgonek},      {U'ū', U'u', Mark::kMacron},
    {U'Ō', U'O', Mark::kMacron},      {U'Ķ', U'K', Mark::kCommaBelow},
    {U'ķ', U'k', Mark::kCommaBelow},  {U'Ļ', U'L', Mark::kCommaBelow},
    {U'ļ', U'l', Mark::kCommaBelow},  {U'ņ', U'n', Mark::kCommaBelow},
    {U'Ē', U'E', Mark::kMacron},      {U'Ņ', U'N', Mark::kCommaBelow},
    {U'Й', U'И', Mark::kBreve},       {U'й', U'и', Mark::kBreve},
    {U'Ё', U'Е', Mark::kDiaeresis},   {U'ё', U'е', Mark::kDiaeresis},
    {U'Ї', U'І', Mark::kDiaeresis},   {U'ї', U'і', Mark::kDiaeresis},
    {U'Ў', U'У', Mark::kBreve},       {U'ў', U'у', Mark::kBreve},
    {U'ά', U'α', Mark::kAcute},       {U'έ', U'ε', Mark::kAcute},
    {U'ή', U'η', Mark::kAcute},       {U'ϊ', U'ι', Mark::kDiaeresis},
    {U'ί', U'ι', Mark::kAcute},       {U'ό', U'ο', Mark::kAcute},
    {U'ύ', U'υ', Mark::kAcute},       {U'ϋ', U'υ', Mark::kDiaeresis},
    {U'ώ', U'ω', Mark::kAcute},       {U'Ά', U'Α', Mark::kAcute},
    {U'Έ', U'Ε', Mark::kAcute},       {U'Ή', U'Η', Mark::kAcute},
    {U'Ί', U'Ι', Mark::kAcute},       {U'Ό', U'Ο', Mark::kAcute},
    {U'Ύ', U'Υ', Mark::kAcute},       {U'Ώ', U'Ω', Mark::kAcute},
    {U'Ϊ', U'Ι', Mark::kDiaeresis},   {U'Ϋ', U'Υ', Mark::kDiaeresis},
};

// Cyrillic and Greek letters shaped like Latin ones are the Latin letter's glyph: on a PC
// that has both (866 keeps ASCII) they must read the same.
struct LookAlike {
  char32_t character;
  char32_t same_as;
};

constexpr LookAlike kLookAlikes[] = {
    // Cyrillic
    {U'А', U'A'},
    {U'В', U'B'},
    {U'Е', U'E'},
    {U'К', U'K'},
    {U'М', U'M'},
    {U'Н', U'H'},
    {U'О', U'O'},
    {U'Р', U'P'},
    {U'С', U'C'},
    {U'Т', U'T'},
    {U'Х', U'X'},
    {U'І', U'I'},
    {U'а', U'a'},
    {U'е', U'e'},
    {U'о', U'o'},
    {U'р', U'p'},
    {U'с', U'c'},
    {U'х', U'x'},
    {U'у', U'y'},
    {U'і', U'i'},
    {U'ё', U'ë'},
    {U'Ё', U'Ë'},
    {U'ї', U'ï'},
    // Greek
    {U'Α', U'A'},
    {U'Β', U'B'},
    {U'Ε', U'E'},
    {U'Ζ', U'Z'},
    {U'Η', U'H'},
    {U'Ι', U'I'},
    {U'Κ', U'K'},
    {U'Μ', U'M'},
    {U'Ν', U'N'},
    {U'Ο', U'O'},
    {U'Ρ', U'P'},
    {U'Τ', U'T'},
    {U'Υ', U'Y'},
    {U'Χ', U'X'},
    {U'ο', U'o'},
    {U'β', U'ß'},
    {U'μ', U'µ'},
    // Latin: the Icelandic eth's capital and the Croatian D with stroke are one letter
    {U'Đ', U'Ð'},
    // Cyrillic letters shaped like Greek ones
    {U'Г', U'Γ'},
    {U'П', U'Π'},
    {U'Ф', U'Φ'},
};

// The rows a capital gives up under a mark, in order, where the even rule below would
// spoil it: N gives up its foot and its top, so that its diagonal still runs from corner
// to corner.
struct Squeeze {
  char32_t capital;
  std::array<std::size_t, 3> rows;
};

constexpr Squeeze kSqueezes[] = {
    {U'N', {6, 0, 3}},
};

using Glyph = std::array<std::uint8_t, 8>;
using Font8x8 = std::array<Glyph, 256>;
using Font8x16 = std::array<std::array<std::uint8_t, 16>, 256>;

// A malformed drawing stops the build: the faces are constants, and a throw is not allowed
// in a constant expression.
constexpr std::uint8_t PackRow(std::string_view cells) {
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

// A capital's rows 0..6 in `keep` rows: it gives up, one at a time, a row that repeats its
// neighbour in the longest straight run (never its top or its foot), so that curves and
// bars stay whole; with no such row left, the row under its top.
constexpr std::array<std::uint8_t, 7> Squeezed(const Glyph& base, char32_t capital,
                                               std::size_t keep) {
  std::array<std::uint8_t, 7> rows{};
  std::size_t count = 7;
  for (std::size_t row = 0; row < 7; ++row) rows[row] = base[row];
  const Squeeze* squeeze = nullptr;
  for (const Squeeze& entry : kSqueezes) {
    if (entry.capital == capital) squeeze = &entry;
  }
  std::array<bool, 7> original_kept{true, true, true, true, true, true, true};
  for (std::size_t given = 0; count > keep; ++given) {
    std::size_t drop = 1;
    if (squeeze != nullptr) {
      // The table names rows of the drawing; find where that row is now.
      const std::size_t wanted = squeeze->rows[given];
      original_kept[wanted] = false;
      drop = 0;
      for (std::size_t row = 0; row < wanted; ++row) drop += original_kept[row] ? 1 : 0;
    } else {
      std::size_t best_run = 1;
      for (std::size_t row = 1; row + 1 < count; ++row) {
        std::size_t run = 1;
        for (std::size_t next = row + 1; next < count && rows[next] == rows[row]; ++next) ++run;
        for (std::size_t back = row; back > 0 && rows[back - 1] == rows[row]; --back) ++run;
        if (run > best_run) best_run = run, drop = row;
      }
    }
    for (std::size_t row = drop; row + 1 < count; ++row) rows[row] = rows[row + 1];
    --count;
  }
  return rows;
}

constexpr bool IsSmall(const Glyph& base, char32_t character) {
  // Lower case has its x-height in rows 2..6; i and j give up their dot for the mark.
  return (base[0] == 0 && base[1] == 0) || character == U'i' || character == U'j';
}

constexpr Glyph Compose(const Glyph& base, char32_t base_character, const MarkArt& mark) {
  if (mark.art.size() != 8 && mark.art.size() != 16) throw "a mark is one or two rows";
  const std::size_t mark_rows = mark.art.size() / 8;
  Glyph glyph = base;
  if (mark.below) {
    if (mark_rows != 1 || base[7] != 0) throw "a mark below needs a free row 7";
    glyph[7] = PackRow(mark.art);
    return glyph;
  }
  if (IsSmall(base, base_character)) {
    // Lower case keeps its x-height and takes the mark in rows 0..1, in place of the dot of i.
    glyph[0] = glyph[1] = 0;
  } else {
    // A capital keeps its height, rows 0..6: the mark on top, a blank row under a mark that
    // must stand clear, and the letter in the rows left, at least four.
    if (base[7] != 0) throw "a capital under a mark has a row 7";
    const std::size_t top =
        mark_rows + (mark.clear ? 1 : 0) < 2 ? 2 : mark_rows + (mark.clear ? 1 : 0);
    const auto rows = Squeezed(base, base_character, 7 - top);
    glyph = Glyph{};
    for (std::size_t row = top; row < 7; ++row) glyph[row] = rows[row - top];
  }
  // Over a capital a mark is drawn wider than over lower case (the dots of a diaeresis over
  // the stems), so that a five-row Ö or Ó is not ö or ó.
  const std::string_view art =
      !IsSmall(base, base_character) && !mark.over_capital.empty() ? mark.over_capital : mark.art;
  for (std::size_t row = 0; row < mark_rows; ++row) glyph[row] = PackRow(art.substr(row * 8, 8));
  return glyph;
}

// The drawings in the order of their characters, for a binary search: a face is looked up
// hundreds of times while it is packed, within the compiler's budget for a constant.
using ArtIndex = std::array<std::size_t, std::size(kArt8x8)>;

constexpr ArtIndex SortedArt() {
  ArtIndex index{};
  for (std::size_t i = 0; i < index.size(); ++i) {
    std::size_t at = i;
    while (at > 0 && kArt8x8[index[at - 1]].character > kArt8x8[i].character) {
      index[at] = index[at - 1];
      --at;
    }
    index[at] = i;
  }
  for (std::size_t i = 1; i < index.size(); ++i) {
    if (kArt8x8[index[i - 1]].character == kArt8x8[index[i]].character) throw "glyph drawn twice";
  }
  for (const GlyphArt& glyph : kArt8x8) {
    for (const Accented& letter : kAccented) {
      if (letter.character == glyph.character) throw "accented letter both drawn and composed";
    }
  }
  return index;
}

constexpr ArtIndex kArtIndex = SortedArt();

constexpr const GlyphArt* FindArt(char32_t character) {
  std::size_t low = 0;
  std::size_t high = kArtIndex.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    const GlyphArt& glyph = kArt8x8[kArtIndex[middle]];
    if (glyph.character == character) return &glyph;
    if (glyph.character < character) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

constexpr Glyph PackArt(const GlyphArt& glyph) {
  if (glyph.art.size() != 64) throw "glyph art must be 8 rows of 8 cells";
  Glyph packed{};
  for (std::size_t row = 0; row < 8; ++row) packed[row] = PackRow(glyph.art.substr(row * 8, 8));
  return packed;
}

// The glyph of a character: drawn, the same as a look-alike, or composed; a character
// with none of these stops the build.
constexpr Glyph GlyphOf(char32_t character, int depth = 0) {
  if (depth > 3) throw "look-alikes or bases run in a circle";
  if (character == 0 || character == U' ' || character == 0xA0) return Glyph{};
  if (const GlyphArt* art = FindArt(character)) return PackArt(*art);
  for (const LookAlike& alike : kLookAlikes) {
    if (alike.character == character) return GlyphOf(alike.same_as, depth + 1);
  }
  for (const Accented& letter : kAccented) {
    if (letter.character != character) continue;
    const MarkArt* mark = nullptr;
    for (const MarkArt& entry : kMarks) {
      if (entry.mark == letter.mark) mark = &entry;
    }
    if (mark == nullptr) throw "mark not drawn";
    char32_t base = letter.base;
    for (const LookAlike& alike : kLookAlikes) {
      if (alike.character == base) base = alike.same_as;
    }
    return Compose(GlyphOf(base, depth + 1), base, *mark);
  }
  throw "a character of a code page has no glyph";
}

constexpr Font8x8 PackFont8x8(std::size_t page_index) {
  const CodePageTable& page = kCodePages[page_index];
  Font8x8 font{};
  for (std::size_t code = 0; code < 256; ++code) {
    font[code] = GlyphOf(DrawnCharacter(page, static_cast<std::uint8_t>(code)));
  }
  return font;
}

// One face per code page, each a constant of its own.
template <std::size_t I>
constexpr Font8x8 kFontOf = PackFont8x8(I);

template <std::size_t... I>
constexpr std::array<const Font8x8*, sizeof...(I)> Faces(std::index_sequence<I...>) {
  return {&kFontOf<I>...};
}

// In the order of kCodePages.
constexpr auto kFonts8x8 = Faces(std::make_index_sequence<std::size(kCodePages)>());

// The text mode's face, of code page 437: each row of the 8×8 glyph twice, the second time only
// where the row below goes on: vertical strokes double, horizontal ones stay one pixel thin, as on
// a VGA's 8×16 face. Box drawing, blocks and shades (0xB0..0xDF) double outright, so that they meet
// their neighbours above and below and keep their patterns.
constexpr Font8x16 StretchFont8x8() {
  Font8x16 font{};
  for (std::size_t code = 0; code < 256; ++code) {
    const bool joins = code >= 0xB0 && code <= 0xDF;
    for (std::size_t row = 0; row < 8; ++row) {
      const std::uint8_t here = (*kFonts8x8[0])[code][row];
      const std::uint8_t below = row + 1 < 8 ? (*kFonts8x8[0])[code][row + 1] : 0;
      font[code][2 * row] = here;
      font[code][2 * row + 1] = joins ? here : static_cast<std::uint8_t>(here & below);
    }
  }
  return font;
}

constexpr Font8x16 kFont8x16 = StretchFont8x8();

}  // namespace

std::span<const std::uint8_t, 8> Glyph8x8(std::uint8_t code) {
  return (*kFonts8x8[0])[code];
}

std::span<const std::uint8_t, 8> Glyph8x8(std::uint8_t code, int code_page) {
  for (std::size_t i = 0; i < std::size(kCodePages); ++i) {
    if (kCodePages[i].number == code_page) return (*kFonts8x8[i])[code];
  }
  return (*kFonts8x8[0])[code];
}

std::span<const std::uint8_t, 16> Glyph8x16(std::uint8_t code) {
  return kFont8x16[code];
}

}  // namespace platform
