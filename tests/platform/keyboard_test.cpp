// The BIOS keyboard buffer, and the key words a host's keys stand for: named
// keys, typed characters and UTF-8 text as the window and the page deliver them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

using keys::Key;

TEST(KeyboardBuffer, HoldsFifteenKeysInOrderAndDropsTheSixteenth) {
  KeyboardBuffer buffer;
  auto key = [](int i) {
    return KeyPress{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>('a' + i)};
  };
  // Start part-way round the ring so that the order is checked across the wrap.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(buffer.Push(key(99)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(buffer.Pop());
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(buffer.Push(key(i))) << i;
  EXPECT_FALSE(buffer.Push(key(15)));
  EXPECT_EQ(buffer.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer.Pop(), key(i)) << i;
  EXPECT_FALSE(buffer.Pop().has_value());
  EXPECT_TRUE(buffer.Empty());
}

TEST(KeyboardBuffer, BreakStoresAZeroWordAndIsNoted) {
  KeyboardBuffer buffer;
  buffer.Push(keys::kSpace);
  buffer.SignalBreak();
  EXPECT_TRUE(buffer.break_pending());
  EXPECT_EQ(buffer.size(), 2u);
  buffer.Clear();
  EXPECT_TRUE(buffer.Empty());
  EXPECT_TRUE(buffer.break_pending());  // the runtime clears it when it acts
  buffer.ClearBreak();
  EXPECT_FALSE(buffer.break_pending());
}

TEST(Keys, NamedKeysGiveTheirScanCodes) {
  struct Case {
    Key key;
    KeyPress press;
  };
  const Case cases[] = {
      {Key::kEnter, {0x1C, 0x0D}}, {Key::kBackspace, {0x0E, 0x08}}, {Key::kEscape, {0x01, 0x1B}},
      {Key::kTab, {0x0F, 0x09}},   {Key::kUp, {0x48, 0}},           {Key::kRight, {0x4D, 0}},
      {Key::kDelete, {0x53, 0}},   {Key::kF1, {0x3B, 0}},           {Key::kF2, {0x3C, 0}},
      {Key::kF10, {0x44, 0}},      {Key::kF12, {0x86, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys::ForKey(c.key), c.press) << static_cast<int>(c.key);
  }
}

TEST(Keys, TypedCharactersReachTheBufferInCodePage437) {
  EXPECT_EQ(keys::ForTypedCharacter(U'a'), (KeyPress{0x1E, 'a'}));
  EXPECT_EQ(keys::ForTypedCharacter(U'?'), (KeyPress{0x35, '?'}));
  EXPECT_EQ(keys::ForTypedCharacter(U' '), keys::kSpace);
  EXPECT_EQ(keys::ForTypedCharacter(U'\u00E9'), (KeyPress{0, 0x82}));  // é, no scan code
  EXPECT_EQ(keys::ForTypedCharacter(U'\u00EB'), (KeyPress{0, 0x89}));  // ë
  EXPECT_EQ(keys::ForTypedCharacter(U'\u2591'), (KeyPress{0, 0xB0}));  // ░
  // No code for them: the PC cannot type them.
  for (char32_t character : {U'\u20AC', U'\u00A4', U'\u0151', U'\u263A', U'\U0001F384'}) {
    EXPECT_EQ(keys::ForTypedCharacter(character), std::nullopt) << static_cast<int>(character);
  }
  for (int code = 0x80; code < 0x100; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    EXPECT_EQ(keys::ForTypedCharacter(Cp437ToUnicode(byte)), (KeyPress{0, byte})) << code;
  }
}

std::vector<KeyPress> Typed(const std::string& utf8) {
  KeyboardBuffer keyboard;
  TypeText(keyboard, utf8);
  std::vector<KeyPress> presses;
  while (const auto press = keyboard.Pop()) presses.push_back(*press);
  return presses;
}

TEST(Keys, TypeTextSkipsMalformedBytesAndUntypableCharacters) {
  EXPECT_EQ(Typed("a\xC3\xA9"), (std::vector<KeyPress>{{0x1E, 'a'}, {0, 0x82}}));
  EXPECT_EQ(Typed("\x80"
                  "b"),
            (std::vector<KeyPress>{{0x30, 'b'}}));  // a lone continuation
  EXPECT_EQ(Typed("\xC3"
                  "c"),
            (std::vector<KeyPress>{{0x2E, 'c'}}));  // a cut-off sequence
  EXPECT_EQ(Typed("\xE2\x82\xAC"
                  "d"),
            (std::vector<KeyPress>{{0x20, 'd'}}));  // €
}

}  // namespace
}  // namespace platform
