// The BIOS type-ahead buffer: 15 entries of (scan code, character). The show
// only ever asks whether a key is waiting; the console reads keys for its prompts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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
}  // namespace keys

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
