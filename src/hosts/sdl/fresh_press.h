// Tells a key pressed after a moment (the held error screen) from one held down
// since before it and from the keyboard's autorepeat. Free of SDL, so it is tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hosts {

class FreshPress {
 public:
  // `down`: one entry per scancode, nonzero for a key down at the moment (as
  // SDL_GetKeyboardState gives them).
  explicit FreshPress(std::span<const std::uint8_t> down) : down_(down.begin(), down.end()) {}

  // A key went down; true when it was up since the moment or let go after it,
  // and the press is no autorepeat.
  bool Pressed(int scancode, bool repeat) {
    const bool was_down = IsDown(scancode);
    if (Known(scancode)) down_[static_cast<std::size_t>(scancode)] = 1;
    return !was_down && !repeat;
  }

  void Released(int scancode) {
    if (Known(scancode)) down_[static_cast<std::size_t>(scancode)] = 0;
  }

 private:
  bool Known(int scancode) const {
    return scancode >= 0 && static_cast<std::size_t>(scancode) < down_.size();
  }
  bool IsDown(int scancode) const {
    return Known(scancode) && down_[static_cast<std::size_t>(scancode)] != 0;
  }

  std::vector<std::uint8_t> down_;
};

}  // namespace hosts
