// Small BMP files built in memory, for tests and fuzz seeds: the subset the
// picture reader takes (14- and 40-byte headers, 256 colour-table entries,
// pixel data at offset 1078), with any sizes and bit depth written in.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_bmp {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kPixelStart = 1078;

struct Entry {
  std::uint8_t blue, green, red, reserved;
};

inline void Put16(Bytes& bytes, std::uint16_t v) {
  bytes.push_back(static_cast<std::uint8_t>(v));
  bytes.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void Put32(Bytes& bytes, std::uint32_t v) {
  Put16(bytes, static_cast<std::uint16_t>(v));
  Put16(bytes, static_cast<std::uint16_t>(v >> 16));
}

// The headers and a colour table whose entry i is entry(i); no pixels yet.
template <typename EntryOf>
Bytes Header(std::int32_t width, std::int32_t height, std::uint16_t bits, EntryOf entry,
             std::uint32_t file_size = 0) {
  Bytes bytes = {'B', 'M'};
  Put32(bytes, file_size);
  Put32(bytes, 0);
  Put32(bytes, kPixelStart);
  Put32(bytes, 40);
  Put32(bytes, static_cast<std::uint32_t>(width));
  Put32(bytes, static_cast<std::uint32_t>(height));
  Put16(bytes, 1);
  Put16(bytes, bits);
  for (int i = 0; i < 6; ++i) Put32(bytes, 0);
  for (int i = 0; i < 256; ++i) {
    const Entry e = entry(i);
    bytes.insert(bytes.end(), {e.blue, e.green, e.red, e.reserved});
  }
  return bytes;
}

inline Entry Grey(int i) {
  const auto v = static_cast<std::uint8_t>(i);
  return {v, v, v, 0};
}

}  // namespace testing_bmp
