// The BIOS type-ahead buffer and the key words of a host's keys.
#include "keyboard.h"

#include "cp437.h"

namespace platform {

bool KeyboardBuffer::Push(KeyPress key) {
  if (count_ == kCapacity) return false;
  entries_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

std::optional<KeyPress> KeyboardBuffer::Pop() {
  if (count_ == 0) return std::nullopt;
  KeyPress key = entries_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

void KeyboardBuffer::SignalBreak() {
  break_pending_ = true;
  Push(keys::kBreak);
}

namespace keys {

KeyPress ForCharacter(char character) {
  // Scan codes of the US layout, by row of the keyboard.
  struct Row {
    std::uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
  };
  static constexpr Row kRows[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  const auto code = static_cast<std::uint8_t>(character);
  if (character == ' ') return kSpace;
  if (character == '\r') return kEnter;
  if (character == '\b') return kBackspace;
  for (const Row& row : kRows) {
    for (std::string_view keys_of_row : {row.plain, row.shifted}) {
      const auto at = keys_of_row.find(character);
      if (at != std::string_view::npos) {
        return {static_cast<std::uint8_t>(row.first_scan + at), code};
      }
    }
  }
  return {0, code};
}

KeyPress ForKey(Key key) {
  switch (key) {
    case Key::kEnter:
      return kEnter;
    case Key::kBackspace:
      return kBackspace;
    case Key::kEscape:
      return kEscape;
    case Key::kTab:
      return {0x0F, 0x09};
    case Key::kUp:
      return {0x48, 0};
    case Key::kDown:
      return {0x50, 0};
    case Key::kLeft:
      return {0x4B, 0};
    case Key::kRight:
      return {0x4D, 0};
    case Key::kHome:
      return {0x47, 0};
    case Key::kEnd:
      return {0x4F, 0};
    case Key::kPageUp:
      return {0x49, 0};
    case Key::kPageDown:
      return {0x51, 0};
    case Key::kInsert:
      return {0x52, 0};
    case Key::kDelete:
      return {0x53, 0};
    case Key::kF1:
    case Key::kF2:
    case Key::kF3:
    case Key::kF4:
    case Key::kF5:
    case Key::kF6:
    case Key::kF7:
    case Key::kF8:
    case Key::kF9:
    case Key::kF10:
      // F1 to F10 are the scan codes 3Bh to 44h in a row.
      return {static_cast<std::uint8_t>(0x3B + static_cast<int>(key) - static_cast<int>(Key::kF1)),
              0};
    case Key::kF12:
      return {0x86, 0};  // an extended key, numbered after the others
  }
  return {};
}

std::optional<KeyPress> ForTypedCharacter(char32_t character) {
  if (character < 0x80) return ForCharacter(static_cast<char>(character));
  // As Alt and the number pad typed them on a PC: the code, no scan code.
  if (const std::optional<std::uint8_t> code = UnicodeToCp437(character)) return KeyPress{0, *code};
  return std::nullopt;
}

}  // namespace keys

void TypeText(KeyboardBuffer& keyboard, std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> character = NextUtf8(utf8, at);
    if (!character) continue;
    if (const auto press = keys::ForTypedCharacter(*character)) keyboard.Push(*press);
  }
}

}  // namespace platform
