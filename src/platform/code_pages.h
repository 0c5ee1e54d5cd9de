// The PC's national code pages. A PC of the period drew its text in one code page at a
// time, loaded into the video adapter: the same ASCII lower half and a national upper half.
// Code page 437 is the PC's own and the one every program starts in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct CodePageTable {
  int number;
  std::string_view letters;         // whose letters, in plain words: "Central European"
  std::array<char16_t, 128> upper;  // 0x80..0xFF as Unicode; 0 where undefined
};

// In the order a card's words try them: the first that holds every character draws them.
inline constexpr CodePageTable kCodePages[] = {
#include "platform/code_page_data.inc"
};
inline constexpr int kDefaultCodePage = 437;

// The symbols the PC draws for the control codes 1..31 and for 127, in every code page.
inline constexpr std::array<char16_t, 32> kLowSymbols = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
};
inline constexpr char16_t kHouse = 0x2302;  // code 127

// The code page of that number, or nothing when the PC has none such.
constexpr const CodePageTable* FindCodePage(int number) {
  for (const CodePageTable& page : kCodePages) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

// The character of a code as text: ASCII below 0x80, control codes included; 0 for an
// undefined code.
constexpr char32_t CharacterOf(const CodePageTable& page, std::uint8_t code) {
  return code < 0x80 ? code : page.upper[code - 0x80];
}

// What the screen shows for a code: the character, or the symbol of a control code.
constexpr char32_t DrawnCharacter(const CodePageTable& page, std::uint8_t code) {
  if (code < 0x20) return kLowSymbols[code];
  if (code == 0x7F) return kHouse;
  return CharacterOf(page, code);
}

// The code of a character in the code page, or nothing when it lacks it.
constexpr std::optional<std::uint8_t> CodeOf(const CodePageTable& page, char32_t character) {
  if (character < 0x80) return static_cast<std::uint8_t>(character);
  for (std::size_t i = 0; i < page.upper.size(); ++i) {
    if (page.upper[i] == character) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// The code page said in plain words: "the PC's Central European letters (code page 852)".
std::string CodePageWords(int number);

}  // namespace platform
