// The words of a card: the words file's lines and each text's checks.
#include "assets/card_words.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/code_pages.h"
#include "platform/cp437.h"

namespace assets {
namespace {

using platform::kCodePages;

// Where a line stands in what was given: its refusals read head, the column,
// tail, then what is wrong ("--opening-lead, line 1, column 7: ...").
struct Place {
  std::string head;
  std::string tail;
};

std::string Refusal(const Place& place, int column, const std::string& what) {
  return place.head + (column > 0 ? ", column " + std::to_string(column) : "") + place.tail + ": " +
         what;
}

// One line as the card will hold it, folded, with the column each character was typed at.
struct TypedLine {
  Place place;
  std::u32string text;
  std::vector<int> columns;
};

std::string CodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

std::string Utf8(std::u32string_view text) {
  std::string utf8;
  for (char32_t c : text) platform::AppendUtf8(utf8, c);
  return utf8;
}

// The character as typed, with its code point when it is not plain ASCII.
std::string Shown(char32_t c) {
  std::string text = "\"" + Utf8(std::u32string(1, c)) + '"';
  if (c >= 0x80) text += " (" + CodePoint(c) + ")";
  return text;
}

// The character in quotes, and its code point too where it has no visible shape of its own
// (spaces, joiners, combining marks).
std::string Quoted(char32_t c) {
  const bool unseen =
      (c >= 0x0300 && c <= 0x036F) || (c >= 0x2000 && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
  return unseen ? Shown(c) : "\"" + Utf8(std::u32string(1, c)) + '"';
}

std::string NotUtf8(char byte) {
  char text[48];
  std::snprintf(text, sizeof text, "byte 0x%02X is not UTF-8",
                static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
  return text;
}

// What phones and word processors type where the PC has a plainer character.
struct Fold {
  char32_t typed;
  std::u32string_view written;
  std::string_view said;  // the typed character in the report, where it cannot be seen
};

constexpr Fold kFolds[] = {
    {U'’', U"'", ""},
    {U'‘', U"'", ""},
    {U'‚', U"'", ""},
    {U'′', U"'", ""},
    {U'“', U"\"", ""},
    {U'”', U"\"", ""},
    {U'„', U"\"", ""},
    {U'″', U"\"", ""},
    {U'…', U"...", ""},
    {U'–', U"-", ""},
    {U'—', U"-", ""},
    {U'‒', U"-", ""},
    {U'−', U"-", ""},
    {U'Ș', U"Ş", ""},
    {U'ș', U"ş", ""},
    {U'Ț', U"Ţ", ""},
    {U'ț', U"ţ", ""},
    {U'ẞ', U"SS", ""},
    {0x00A0, U" ", "the no-break space"},
    {0x2007, U" ", "the figure space"},
    {0x2009, U" ", "the thin space"},
    {0x200A, U" ", "the hair space"},
    {0x202F, U" ", "the narrow no-break space"},
};
// Folded only where the card's code page lacks them.
constexpr Fold kGuillemetFolds[] = {{U'«', U"\"", ""}, {U'»', U"\"", ""}};

std::string FoldLine(const Fold& fold) {
  const std::string typed =
      fold.said.empty() ? Utf8(std::u32string(1, fold.typed)) : std::string(fold.said);
  const std::string written = fold.written == U" " ? "a space" : Utf8(fold.written);
  return typed + " was written as " + written;
}

void Say(Folds& folds, const std::string& line) {
  for (const std::string& said : folds) {
    if (said == line) return;
  }
  folds.push_back(line);
}

bool IsGuillemet(char32_t c) {
  return c == U'«' || c == U'»';
}

// The code pages that hold a character, a bit for each of kCodePages in order: the PC's
// symbols for the control codes (♥, ♪, §) are in every one.
unsigned PagesOf(char32_t c) {
  unsigned pages = 0;
  for (std::size_t i = 0; i < std::size(kCodePages); ++i) {
    bool held = platform::CodeOf(kCodePages[i], c).has_value();
    for (std::uint8_t code = 1; code < 0x20; ++code)
      held = held || platform::kLowSymbols[code] == c;
    held = held || c == platform::kHouse;
    if (held) pages |= 1u << i;
  }
  return pages;
}

int FirstPage(unsigned pages) {
  for (std::size_t i = 0; i < std::size(kCodePages); ++i) {
    if (pages & (1u << i)) return kCodePages[i].number;
  }
  return platform::kDefaultCodePage;
}

// The card's code for a character in `page`, which holds it.
std::uint8_t CardCode(const platform::CodePageTable& page, char32_t c) {
  for (std::uint8_t code = 1; code < 0x20; ++code) {
    if (platform::kLowSymbols[code] == c) return code;
  }
  if (c == platform::kHouse) return 0x7F;
  return platform::CodeOf(page, c).value_or('?');
}

// The small letter of a capital, for the capitals the PC's code pages draw only small;
// 0 for any other character.
char32_t SmallOf(char32_t c) {
  if (c == 0x0178) return 0x00FF;  // Ÿ
  if ((c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) || (c >= 0x0391 && c <= 0x03AB) ||
      (c >= 0x0410 && c <= 0x042F)) {
    return c + 0x20;
  }
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c == 0x0386) return 0x03AC;
  if (c >= 0x0388 && c <= 0x038A) return c + 0x25;
  if (c == 0x038C) return 0x03CC;
  if (c == 0x038E || c == 0x038F) return c + 0x3F;
  const bool odd_capital = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
  if (odd_capital) return c % 2 == 1 ? c + 1 : 0;
  if ((c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177) ||
      (c >= 0x0460 && c <= 0x04FF)) {
    return c % 2 == 0 ? c + 1 : 0;
  }
  return 0;
}

std::string CannotBeDrawn(char32_t c) {
  if (const char32_t small = SmallOf(c); small != 0 && PagesOf(small) != 0) {
    return Quoted(c) + " cannot be drawn as a capital: the PC has only the small " + Quoted(small) +
           "; type that instead";
  }
  return Quoted(c) +
         " cannot be drawn: the card's letters are those of a PC (Latin, Greek or Cyrillic "
         "letters, digits and punctuation)";
}

// C0, DEL and C1: code page 437 draws some of these codes as symbols, but
// typed in a text they are a tab or a stray escape, not a letter.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// One line of UTF-8, folded and checked character by character. Returns the refusal, or
// empty with the line in `typed` and its folds added to `folds`.
std::string TakeLine(std::string_view line, Place place, TypedLine& typed, Folds& folds) {
  typed = TypedLine{std::move(place), {}, {}};
  Folds made;
  int column = 0;
  for (std::size_t at = 0; at < line.size();) {
    ++column;
    const std::size_t start = at;
    const std::optional<char32_t> c = platform::NextUtf8(line, at);
    if (!c) return Refusal(typed.place, column, NotUtf8(line[start]));
    if (IsControl(*c)) {
      return Refusal(typed.place, column,
                     "the control character " + CodePoint(*c) + " cannot be shown");
    }
    std::u32string_view written(&*c, 1);
    for (const Fold& fold : kFolds) {
      if (fold.typed == *c) {
        written = fold.written;
        Say(made, FoldLine(fold));
      }
    }
    for (char32_t w : written) {
      if (typed.text.size() == static_cast<std::size_t>(show::kMaxLineLength)) {
        return Refusal(typed.place, column,
                       Shown(*c) + " is past the " + std::to_string(show::kMaxLineLength) +
                           " characters a line holds");
      }
      if (!IsGuillemet(w) && PagesOf(w) == 0) return Refusal(typed.place, column, CannotBeDrawn(w));
      typed.text += w;
      typed.columns.push_back(column);
    }
  }
  for (const std::string& fold : made) Say(folds, fold);
  return "";
}

// The card's texts as they stand, in UTF-8 again: the ones not given anew keep their words.
std::array<std::optional<std::vector<TypedLine>>, show::kCardTexts.size()> TextsOf(
    const show::Card& card) {
  const platform::CodePageTable* page = platform::FindCodePage(card.code_page);
  if (page == nullptr) page = &kCodePages[0];
  std::array<std::optional<std::vector<TypedLine>>, show::kCardTexts.size()> texts;
  show::Card copy = card;
  for (const show::CardTextWords& words : show::kCardTexts) {
    const show::CardTextId id = words.id;
    const show::CardText& text = show::TextOf(copy, id);
    if (!text) continue;
    auto& lines = texts[static_cast<std::size_t>(id)].emplace();
    for (const std::string& bytes : *text) {
      TypedLine& line = lines.emplace_back();
      for (char b : bytes) {
        const auto code = static_cast<std::uint8_t>(b);
        line.text += code < 0x20 || code == 0x7F ? platform::DrawnCharacter(*page, code)
                                                 : platform::CharacterOf(*page, code);
        line.columns.push_back(static_cast<int>(line.text.size()));
      }
    }
  }
  return texts;
}

// A text whose every line is empty shows nothing: it is the empty text.
template <typename Line>
std::vector<Line> Tidied(std::vector<Line> lines) {
  for (const Line& line : lines) {
    if (!line.empty()) return lines;
  }
  return {};
}

// The card's texts, those kept and those given anew (in the order given), drawn in the
// first code page that holds them all: into `card`, or the refusal when none does.
std::string Settle(std::array<std::optional<std::vector<TypedLine>>, show::kCardTexts.size()> texts,
                   const std::array<bool, show::kCardTexts.size()>& given, show::Card& card,
                   Folds& folds) {
  unsigned pages = (1u << std::size(kCodePages)) - 1;
  std::vector<char32_t> seen;
  for (const bool anew : {false, true}) {
    for (std::size_t t = 0; t < texts.size(); ++t) {
      if (given[t] != anew || !texts[t]) continue;
      for (const TypedLine& line : *texts[t]) {
        for (std::size_t i = 0; i < line.text.size(); ++i) {
          const char32_t c = line.text[i];
          if (IsGuillemet(c)) continue;
          const unsigned held = PagesOf(c);
          if ((pages & held) == 0) {
            // The character it cannot share a code page with: the first that has none in
            // common with it, else the last that narrowed the choice.
            char32_t other = seen.empty() ? c : seen.back();
            for (char32_t s : seen) {
              if ((PagesOf(s) & held) == 0) {
                other = s;
                break;
              }
            }
            return Refusal(line.place, line.columns[i],
                           "the words mix " + Utf8(std::u32string(1, other)) + " (code page " +
                               std::to_string(FirstPage(pages)) + ") and " +
                               Utf8(std::u32string(1, c)) + " (code page " +
                               std::to_string(FirstPage(held)) + "); a card is drawn with one");
          }
          if ((pages & held) != pages) seen.push_back(c);
          pages &= held;
        }
      }
    }
  }
  const int number = FirstPage(pages);
  const platform::CodePageTable& page = *platform::FindCodePage(number);
  show::Card settled = card;
  settled.code_page = number;
  for (const show::CardTextWords& words : show::kCardTexts) {
    const show::CardTextId id = words.id;
    const auto& text = texts[static_cast<std::size_t>(id)];
    if (!text) continue;
    std::vector<std::string> lines;
    for (const TypedLine& line : *text) {
      std::string bytes;
      for (char32_t c : line.text) {
        std::u32string_view written(&c, 1);
        for (const Fold& fold : kGuillemetFolds) {
          if (fold.typed == c && !platform::CodeOf(page, c)) {
            written = fold.written;
            Say(folds, FoldLine(fold));
          }
        }
        for (char32_t w : written) bytes += static_cast<char>(CardCode(page, w));
      }
      lines.push_back(std::move(bytes));
    }
    show::TextOf(settled, id) = Tidied(std::move(lines));
  }
  card = std::move(settled);
  return "";
}

std::string TooManyLines() {
  return "a text holds at most " + std::to_string(show::kMaxLines) + " lines";
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<show::CardTextId> KeyNamed(std::string_view key) {
  for (const show::CardTextWords& text : show::kCardTexts) {
    if (SameIgnoringAsciiCase(key, text.key)) return text.id;
  }
  return std::nullopt;
}

// "opening-lead, opening-text, closing-lead and closing-text".
std::string KeysList() {
  std::string list;
  for (std::size_t i = 0; i < show::kCardTexts.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == show::kCardTexts.size() ? " and " : ", ");
    list += show::kCardTexts[i].key;
  }
  return list;
}

// Where a byte breaks UTF-8 in a line of the file, as a column from 1; 0 when none does.
int BrokenUtf8Column(std::string_view line, char& byte) {
  int column = 0;
  for (std::size_t at = 0; at < line.size();) {
    ++column;
    const std::size_t start = at;
    if (!platform::NextUtf8(line, at)) {
      byte = line[start];
      return column;
    }
  }
  return 0;
}

}  // namespace

std::string TakeCardText(const std::vector<std::string>& lines, std::string_view where,
                         show::Card& card, show::CardTextId id, Folds* folds) {
  const std::string name(where);
  if (lines.size() > static_cast<std::size_t>(show::kMaxLines)) {
    return name + ", line " + std::to_string(show::kMaxLines + 1) + ": " + TooManyLines();
  }
  Folds made;
  auto texts = TextsOf(card);
  auto& text = texts[static_cast<std::size_t>(id)].emplace();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    TypedLine& line = text.emplace_back();
    const Place place{name + ", line " + std::to_string(k + 1), ""};
    if (std::string refusal = TakeLine(lines[k], place, line, made); !refusal.empty()) {
      return refusal;
    }
  }
  std::array<bool, show::kCardTexts.size()> given{};
  given[static_cast<std::size_t>(id)] = true;
  if (std::string refusal = Settle(std::move(texts), given, card, made); !refusal.empty()) {
    return refusal;
  }
  if (folds != nullptr) {
    for (const std::string& fold : made) Say(*folds, fold);
  }
  return "";
}

std::string ReadCardWords(std::string_view contents, std::string_view file_name, show::Card& card,
                          Folds* folds) {
  if (contents.starts_with("\xEF\xBB\xBF")) contents.remove_prefix(3);  // a byte-order mark
  auto texts = TextsOf(card);
  std::array<bool, show::kCardTexts.size()> given{};
  Folds made;
  int number = 0;
  while (!contents.empty()) {
    ++number;
    const std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::string at = std::string(file_name) + " line " + std::to_string(number);
    char byte = 0;
    if (const int column = BrokenUtf8Column(line, byte); column > 0) {
      return at + ", column " + std::to_string(column) + ": " + NotUtf8(byte) +
             " (save the file as UTF-8)";
    }
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return at + ": no colon; a line is KEY: TEXT, a # comment, or blank";
    }
    const std::string_view key = TrimBlanks(line.substr(0, colon));
    const std::optional<show::CardTextId> id = KeyNamed(key);
    if (!id) return at + ": \"" + std::string(key) + "\" is not a key; the keys are " + KeysList();
    std::string_view text = line.substr(colon + 1);
    if (text.starts_with(' ')) text.remove_prefix(1);  // the blank after the colon

    const auto index = static_cast<std::size_t>(*id);
    if (!given[index]) texts[index].emplace();
    given[index] = true;
    std::vector<TypedLine>& lines = *texts[index];
    const std::string where =
        at + " (" + show::WordsOf(*id).key + ", line " + std::to_string(lines.size() + 1);
    if (lines.size() == static_cast<std::size_t>(show::kMaxLines)) {
      return where + "): " + TooManyLines();
    }
    TypedLine& typed = lines.emplace_back();
    if (std::string refusal = TakeLine(text, Place{where, ")"}, typed, made); !refusal.empty()) {
      return refusal;
    }
  }
  if (std::string refusal = Settle(std::move(texts), given, card, made); !refusal.empty()) {
    return refusal;
  }
  if (folds != nullptr) {
    for (const std::string& fold : made) Say(*folds, fold);
  }
  return "";
}

std::string WriteCardWords(const GivenTexts& given) {
  std::string file;
  for (const show::CardTextWords& text : show::kCardTexts) {
    const auto& lines = given[static_cast<std::size_t>(text.id)];
    if (!lines) continue;
    const std::string key = text.key;
    // The empty text is one bare key; the reader takes one blank after the
    // colon, so a line's own leading blanks survive.
    if (Tidied(*lines).empty()) {
      file += key + ":\n";
      continue;
    }
    for (const std::string& line : *lines) file += key + (line.empty() ? ":" : ": " + line) + "\n";
  }
  return file.empty() ? file : "# yulecard card words\n" + file;
}

}  // namespace assets
