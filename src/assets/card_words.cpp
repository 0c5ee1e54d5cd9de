// The words of a card: the words file's lines and each text's checks.
#include "assets/card_words.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/cp437.h"

namespace assets {
namespace {

// What is wrong with one line of a text, at a column counted in characters
// from 1 (0 when it is the line as a whole).
struct LineProblem {
  int column = 0;
  std::string what;
};

std::string CodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The character as typed, with its code point when it is not plain ASCII.
std::string Shown(char32_t c) {
  std::string text = "\"";
  platform::AppendUtf8(text, c);
  text += '"';
  if (c >= 0x80) text += " (" + CodePoint(c) + ")";
  return text;
}

std::string NotUtf8(char byte) {
  char text[48];
  std::snprintf(text, sizeof text, "byte 0x%02X is not UTF-8",
                static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
  return text;
}

// The symbols the PC's character set draws for codes 1 to 31 and 127, where
// the host's tables keep ASCII's control codes: typed as symbols (♥, ♪, §)
// they are the card's to show.
constexpr char16_t kLowSymbols[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
};
constexpr char16_t kHouse = 0x2302;  // code 127

std::optional<std::uint8_t> CardCode(char32_t c) {
  for (std::uint8_t code = 1; code < 32; ++code) {
    if (kLowSymbols[code] == c) return code;
  }
  if (c == kHouse) return 0x7F;
  return platform::UnicodeToCp437(c);
}

// C0, DEL and C1: code page 437 draws some of these codes as symbols, but
// typed in a text they are a tab or a stray escape, not a letter.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

std::optional<LineProblem> ConvertLine(std::string_view line, std::string& cp437) {
  int column = 0;
  for (std::size_t at = 0; at < line.size();) {
    ++column;
    const std::size_t start = at;
    const std::optional<char32_t> c = platform::NextUtf8(line, at);
    if (!c) return LineProblem{column, NotUtf8(line[start])};
    if (column > show::kMaxLineLength) {
      return LineProblem{column, Shown(*c) + " is past the " +
                                     std::to_string(show::kMaxLineLength) +
                                     " characters a line holds"};
    }
    if (IsControl(*c)) {
      return LineProblem{column, "the control character " + CodePoint(*c) + " cannot be shown"};
    }
    const std::optional<std::uint8_t> code = CardCode(*c);
    if (!code) return LineProblem{column, Shown(*c) + " is not in code page 437"};
    cp437 += static_cast<char>(*code);
  }
  return std::nullopt;
}

std::string TooManyLines() {
  return "a text holds at most " + std::to_string(show::kMaxLines) + " lines";
}

std::string ColumnPart(const LineProblem& problem) {
  return problem.column > 0 ? ", column " + std::to_string(problem.column) : "";
}

// A text whose every line is empty shows nothing: it is the empty text.
std::vector<std::string> Tidied(std::vector<std::string> lines) {
  for (const std::string& line : lines) {
    if (!line.empty()) return lines;
  }
  return {};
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
                         show::CardText& text) {
  const std::string name(where);
  if (lines.size() > static_cast<std::size_t>(show::kMaxLines)) {
    return name + ", line " + std::to_string(show::kMaxLines + 1) + ": " + TooManyLines();
  }
  std::vector<std::string> converted;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string cp437;
    if (const auto problem = ConvertLine(lines[k], cp437)) {
      return name + ", line " + std::to_string(k + 1) + ColumnPart(*problem) + ": " + problem->what;
    }
    converted.push_back(std::move(cp437));
  }
  text = Tidied(std::move(converted));
  return "";
}

std::string ReadCardWords(std::string_view contents, std::string_view file_name, show::Card& card) {
  if (contents.starts_with("\xEF\xBB\xBF")) contents.remove_prefix(3);  // a byte-order mark
  std::array<std::optional<std::vector<std::string>>, show::kCardTexts.size()> given;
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

    std::optional<std::vector<std::string>>& lines = given[static_cast<std::size_t>(*id)];
    if (!lines) lines.emplace();
    const std::string where =
        at + " (" + show::WordsOf(*id).key + ", line " + std::to_string(lines->size() + 1);
    if (lines->size() == static_cast<std::size_t>(show::kMaxLines)) {
      return where + "): " + TooManyLines();
    }
    std::string cp437;
    if (const auto problem = ConvertLine(text, cp437)) {
      return where + ColumnPart(*problem) + "): " + problem->what;
    }
    lines->push_back(std::move(cp437));
  }
  for (const show::CardTextWords& text : show::kCardTexts) {
    if (auto& lines = given[static_cast<std::size_t>(text.id)])
      show::TextOf(card, text.id) = Tidied(std::move(*lines));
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
