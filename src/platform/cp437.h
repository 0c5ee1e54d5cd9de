// Code page 437, the character set of the PC's BIOS and of DOS: what a DOS
// program reads from the keyboard, writes to the screen and names its files
// with. The host speaks Unicode (UTF-8); these convert between the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Codes 0x00..0x7F are ASCII, control codes included; 0x80..0xFF are the
// accented letters, box drawing and symbols of the upper half.
char32_t Cp437ToUnicode(std::uint8_t code);
// The code of a character, or nothing when code page 437 has no such character.
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

std::string Cp437ToUtf8(std::string_view text);
// Nothing when the text is not valid UTF-8 or holds a character the code page lacks.
std::optional<std::string> Utf8ToCp437(std::string_view text);

// What a PC's keyboard types for a UTF-8 text: each character in code page
// 437, and what the code page lacks (or a malformed byte) left out.
std::string TypedCp437(std::string_view utf8);

// The code point that starts at `at`, which moves past it. A malformed or
// overlong sequence, a surrogate or a value past U+10FFFF gives nothing and
// moves past its first byte only.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at);
void AppendUtf8(std::string& text, char32_t character);

}  // namespace platform
