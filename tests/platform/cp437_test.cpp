// Code page 437 against the C library's own table, and UTF-8 both ways.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <string_view>

#include "platform/code_pages.h"
#include "platform/cp437.h"

namespace {

using namespace std::string_view_literals;

// The C library's conversion of one code, as an independent table; empty where the code page
// leaves the code undefined.
std::string IconvToUtf8(std::uint8_t code, const std::string& code_page = "CP437") {
  iconv_t cd = iconv_open("UTF-8", code_page.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no " + code_page + " in iconv)";
  char in[1] = {static_cast<char>(code)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  const std::size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return "";
  return std::string(out, static_cast<std::size_t>(out_at - out));
}

TEST(Cp437, EveryCodeMatchesTheCLibraryAndComesBack) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto byte = static_cast<std::uint8_t>(code);
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = platform::Cp437ToUtf8(one);
    EXPECT_EQ(utf8, IconvToUtf8(byte));
    EXPECT_EQ(platform::UnicodeToCp437(platform::Cp437ToUnicode(byte)), byte);
    EXPECT_EQ(platform::Utf8ToCp437(utf8), one);
  }
  EXPECT_EQ(platform::Cp437ToUtf8("Joyeux No\x89l \x9C"
                                  "5 \xAE\xE1\xAF"),
            "Joyeux Noël £5 «ß»");
}

// Every national code page's upper half, code for code, against the C library's.
TEST(CodePages, EveryCodeMatchesTheCLibrary) {
  for (const platform::CodePageTable& page : platform::kCodePages) {
    SCOPED_TRACE(page.number);
    for (int code = 0x80; code < 0x100; ++code) {
      SCOPED_TRACE(code);
      std::string ours;
      if (const char32_t c = platform::CharacterOf(page, static_cast<std::uint8_t>(code))) {
        platform::AppendUtf8(ours, c);
        EXPECT_EQ(platform::CodeOf(page, c), code);
      }
      EXPECT_EQ(ours,
                IconvToUtf8(static_cast<std::uint8_t>(code), "CP" + std::to_string(page.number)));
    }
  }
  EXPECT_EQ(platform::CodePageWords(852), "the PC's Central European letters (code page 852)");
}

TEST(Cp437, TextOutsideTheCodePageOrMalformedIsRefused) {
  const std::string_view refused[] = {
      "\xE2\x82\xAC"sv,      // the euro sign: no code
      "Szab\xC5\x91"sv,      // ő: no code
      "\xE6\x97\xA5"sv,      // a CJK character
      "\xC3"sv,              // cut short
      "\xC3("sv,             // no continuation byte
      "\xC0\x80"sv,          // overlong NUL
      "\xE0\x80\xAF"sv,      // overlong '/'
      "\xED\xA0\x80"sv,      // a surrogate
      "\xF4\x90\x80\x80"sv,  // past U+10FFFF
      "\x80"sv,              // a lone continuation byte
      "\xFF"sv,
  };
  for (std::string_view text : refused) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_FALSE(platform::Utf8ToCp437(text).has_value());
  }
  EXPECT_FALSE(platform::UnicodeToCp437(0x20AC).has_value());
  EXPECT_EQ(platform::Utf8ToCp437(""), "");
  // Typed, the same text keeps what the code page has.
  EXPECT_EQ(platform::TypedCp437("C:\\No\xC3\xABl \xE2\x82\xAC\xFF\xC3(5"), "C:\\No\x89l (5");
}

TEST(Utf8, EveryCodePointComesBackAndAMalformedByteIsSkippedAlone) {
  for (char32_t character = 0; character <= 0x10FFFF; ++character) {
    if (character >= 0xD800 && character <= 0xDFFF) continue;
    std::string text;
    platform::AppendUtf8(text, character);
    std::size_t at = 0;
    const std::optional<char32_t> back = platform::NextUtf8(text, at);
    if (back != character || at != text.size()) {
      FAIL() << "U+" << std::hex << static_cast<std::uint32_t>(character);
    }
  }
  const std::string_view text = "\xC3(\xC3\xAB"sv;
  std::size_t at = 0;
  EXPECT_FALSE(platform::NextUtf8(text, at).has_value());
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(platform::NextUtf8(text, at), U'(');
  EXPECT_EQ(platform::NextUtf8(text, at), U'ë');
  EXPECT_EQ(at, text.size());
}

}  // namespace
