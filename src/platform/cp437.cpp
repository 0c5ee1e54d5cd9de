// Code page 437 and UTF-8.
#include "platform/cp437.h"

#include <array>

namespace platform {
namespace {

// The upper half, 0x80..0xFF, as Unicode.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) {
  // The table starts at code 0x80, so 0x82 reads entry 2 and gives U+00E9.
  return code < 0x80 ? code : kUpperHalf[code - 0x80];
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  if (character < 0x80) return static_cast<std::uint8_t>(character);
  // The reverse lookup is a linear scan, and the entry's position gives the code: U+00E9 sits at
  // index 2, so it returns 0x82. U+0080 to U+009F are in neither half and fall through to nothing.
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == character) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string utf8;
  // Only a lower bound: upper-half characters take two or three bytes in UTF-8, so the string may
  // still grow.
  utf8.reserve(text.size());
  for (char c : text) AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return utf8;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
  std::string cp437;
  cp437.reserve(text.size());
  // No step in the loop header, because NextUtf8 moves `at` itself. One bad sequence or unmappable
  // character discards the whole result.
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
    // Cannot loop forever: NextUtf8 has already moved `at` past one byte when it returns nothing,
    // so decoding resumes at the following byte.
    if (!character) continue;
    if (const std::optional<std::uint8_t> code = UnicodeToCp437(*character)) {
      cp437 += static_cast<char>(*code);
    }
  }
  return cp437;
}

// The caller must ensure `at` < text.size(), since the lead byte is read unchecked.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  char32_t smallest = 0;  // below this the sequence is overlong
  // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so neither is
  // accepted as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  // Continuation bytes are read through a separate index, so a failure leaves `at` just after the
  // lead byte.
  std::size_t next = at;
  for (int i = 0; i < extra; ++i, ++next) {
    if (next >= text.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(text[next]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 A7 goes 0x2, 0x82, 0x20A7.
    value = (value << 6) | (byte & 0x3Fu);
  }
  // The lead byte alone does not exclude these: E0 80 80 is overlong, ED A0 80 is surrogate
  // U+D800, and F4 90 80 80 gives 0x110000.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at = next;
  return value;
}

// Does not validate: a surrogate would be written as three bytes, so callers must pass a real code
// point.
void AppendUtf8(std::string& text, char32_t character) {
  const auto put = [&text](char32_t bits) { text += static_cast<char>(bits); };
  if (character < 0x80) {
    put(character);
  } else if (character < 0x800) {
    // U+00E9 becomes C3 A9: the top bits 3 go into the lead, the low six bits 0x29 into the
    // continuation.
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
