// Our SVGA256.BGI driver file format (all numbers little-endian):
//   0  8  signature "YULEBGI" followed by 0x1A
//   8  2  format version (1)
//  10  1  name length n (1..8), then n bytes of the upper-case driver name
//   .  1  mode count m (1..16), then m records: mode number (2), width (2),
//         height (2), VBE mode number (2)
//   .  4  CRC-32 (IEEE) of every byte before it
// Nothing follows the checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct BgiMode {
  std::uint16_t number = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t vbe_mode = 0;
  friend bool operator==(const BgiMode&, const BgiMode&) = default;
};

struct BgiDriver {
  std::string name;
  std::vector<BgiMode> modes;
  friend bool operator==(const BgiDriver&, const BgiDriver&) = default;
};

inline constexpr std::uint16_t kBgiFormatVersion = 1;
// The longest file the format allows: 8-character name, 16 modes.
inline constexpr std::size_t kBgiMaxFileBytes = 8 + 2 + 1 + 8 + 1 + 16 * 8 + 4;

enum class BgiParseError { kNone, kDamaged, kUnknownVersion };

// Never reads outside `bytes`, whatever they hold; `driver` is set only on
// success. A wrong version is reported only for a file whose checksum holds.
BgiParseError ParseBgiFile(std::span<const std::uint8_t> bytes, BgiDriver& driver);
// Empty for a driver the format cannot hold (name not 1..8 bytes, modes not 1..16).
std::vector<std::uint8_t> WriteBgiFile(const BgiDriver& driver);
// The Svga256 driver: modes 0 320×200, 1 640×400, 2 640×480, 3 800×600, 4 1024×768.
BgiDriver Svga256Driver();
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace platform
