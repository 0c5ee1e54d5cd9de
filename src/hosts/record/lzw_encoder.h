// The GIF's LZW coder: pixels' indices to the image data of a GIF image, in
// the layout gif_codes.h describes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace record {

// The GIF's LZW coder; it starts a new code table when the old one is full
// (which beat keeping a full table here, whatever rule chose when to clear).
class LzwEncoder {
 public:
  LzwEncoder();
  // The image data: the minimum code size and the data sub-blocks; the
  // pixels' indices through `map` if given.
  void Encode(const std::vector<std::uint8_t>& pixels, int code_bits,
              std::vector<std::uint8_t>& out, const std::array<std::uint8_t, 256>* map = nullptr);

 private:
  std::vector<std::uint16_t> child_;   // [code * 256 + index] -> code, 0: none
  std::vector<std::uint32_t> filled_;  // slots of child_ to clear at a reset
  // The codes of each index repeated 2, 3, ... times, which child_ leaves out.
  std::array<std::vector<std::uint16_t>, 256> runs_;
  std::vector<std::uint8_t> mapped_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace record
