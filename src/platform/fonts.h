// Bitmap fonts of the emulated PC: 8×8 (graphics library text and teletype in
// 200-line modes) and 8×16 (text mode and teletype in 400- and 480-line modes).
// Each glyph row is one byte, most significant bit the leftmost pixel.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// The glyph of a character code; codes without a design give a blank glyph.
// The 8×8 face serves every code page in kCodePages; without one, code page 437.
std::span<const std::uint8_t, 8> Glyph8x8(std::uint8_t code);
std::span<const std::uint8_t, 8> Glyph8x8(std::uint8_t code, int code_page);
std::span<const std::uint8_t, 16> Glyph8x16(std::uint8_t code);

}  // namespace platform
