// Code page 437 and UTF-8.
#include "platform/cp437.h"

#include <array>

#include "platform/code_pages.h"

namespace platform {
namespace {

// Converts between code page 437 bytes and UTF-8, with a single Unicode code point as the step
// between them. Outgoing bytes are looked up in the table and encoded by AppendUtf8; incoming text
// is cut into code points by NextUtf8 and searched for in the same table. On a character that
// cannot be converted, Utf8ToCp437 gives up the whole text, while TypedCp437 drops it and carries
// on.
constexpr const CodePageTable& kCp437 = kCodePages[0];
// The reference above takes entry 0 without a search, so reordering the table has to stop the
// build.
static_assert(kCp437.number == 437);

}  // namespace

std::string CodePageWords(int number) {
  const CodePageTable* page = FindCodePage(number);
  if (page == nullptr) return "code page " + std::to_string(number);
  return "the PC's " + std::string(page->letters) + " letters (code page " +
         std::to_string(number) + ")";
}

char32_t Cp437ToUnicode(std::uint8_t code) {
  return CharacterOf(kCp437, code);
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  return CodeOf(kCp437, character);
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string utf8;
  // Only a lower bound: a code from 0x80 up can grow to two or three bytes.
  utf8.reserve(text.size());
  for (char c : text) AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return utf8;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
  std::string cp437;
  cp437.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> character = NextUtf8(text, at);
    if (!character) return std::nullopt;
    const std::optional<std::uint8_t> code = UnicodeToCp437(*character);
    if (!code) return std::nullopt;
    cp437 += static_cast<char>(*code);
  }
  return cp437;
}

std::string TypedCp437(std::string_view utf8) {
  std::string cp437;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> character = NextUtf8(utf8, at);
    // The loop still ends, because NextUtf8 moves `at` by one byte even when it fails.
    if (!character) continue;
    if (const std::optional<std::uint8_t> code = UnicodeToCp437(*character)) {
      cp437 += static_cast<char>(*code);
    }
  }
  return cp437;
}

std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  char32_t smallest = 0;  // below this the sequence is overlong
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  // Works on a copy, so a failure leaves `at` just past the lead byte: E2 41 gives nothing, then
  // 'A'.
  std::size_t next = at;
  for (int i = 0; i < extra; ++i, ++next) {
    if (next >= text.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(text[next]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    // E2 82 AC builds 0x2, 0x82, then 0x20AC.
    value = (value << 6) | (byte & 0x3Fu);
  }
  // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, F4 90 80 80 to 0x110000.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at = next;
  return value;
}

void AppendUtf8(std::string& text, char32_t character) {
  const auto put = [&text](char32_t bits) { text += static_cast<char>(bits); };
  if (character < 0x80) {
    put(character);
  } else if (character < 0x800) {
    // U+00E9 becomes C3 A9.
    put(0xC0 | (character >> 6));
    put(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    put(0xE0 | (character >> 12));
    put(0x80 | ((character >> 6) & 0x3F));
    put(0x80 | (character & 0x3F));
  } else {
    put(0xF0 | (character >> 18));
    put(0x80 | ((character >> 12) & 0x3F));
    put(0x80 | ((character >> 6) & 0x3F));
    put(0x80 | (character & 0x3F));
  }
}

}  // namespace platform
