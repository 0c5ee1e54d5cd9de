// The BIOS type-ahead buffer.
#include "keyboard.h"

#include <cctype>
#include <string_view>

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

}  // namespace keys
}  // namespace platform
