// The BIOS type-ahead buffer: 15 entries of (scan code, character), and the
// key words a host's keys stand for. The show only ever asks whether a key is
// waiting; the console reads keys for its prompts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct KeyPress {
  std::uint8_t scan_code = 0;
  std::uint8_t character = 0;
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

namespace keys {
inline constexpr KeyPress kEnter{0x1C, 0x0D};
inline constexpr KeyPress kBackspace{0x0E, 0x08};
inline constexpr KeyPress kEscape{0x01, 0x1B};
inline constexpr KeyPress kSpace{0x39, 0x20};
// What the BIOS stores for Ctrl-Break: a zero word.
inline constexpr KeyPress kBreak{0x00, 0x00};
// A printable character with the scan code of the US layout, or 0 when unknown.
KeyPress ForCharacter(char character);

// The keys a host names that are not characters (F11 stays the host's own,
// for full screen).
enum class Key {
  kEnter,
  kBackspace,
  kEscape,
  kTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF12,
};
// What the BIOS stores for the key: its scan code, and character 0 for a key
// that types none.
KeyPress ForKey(Key key);

// A character typed on the host (a Unicode code point) as the BIOS key word
// that carries it, or nothing when the PC cannot type it: ASCII through
// ForCharacter, the rest of code page 437 as its code without a scan code.
std::optional<KeyPress> ForTypedCharacter(char32_t character);
}  // namespace keys

class KeyboardBuffer;
// Text a host's keyboard typed, in UTF-8: each character through
// ForTypedCharacter into the buffer; malformed bytes are skipped.
void TypeText(KeyboardBuffer& keyboard, std::string_view utf8);

class KeyboardBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  // False (and the key dropped) when the buffer is full, as the BIOS beeps and drops it.
  bool Push(KeyPress key);
  std::optional<KeyPress> Pop();
  bool Empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void Clear() { head_ = count_ = 0; }

  // Ctrl-Break: the BIOS puts a zero word into the buffer and the runtime notes
  // the break, which the console acts on at its next operation.
  void SignalBreak();
  bool break_pending() const { return break_pending_; }
  void ClearBreak() { break_pending_ = false; }

 private:
  std::array<KeyPress, kCapacity> entries_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool break_pending_ = false;
};

}  // namespace platform
