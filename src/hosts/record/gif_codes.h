// How a GIF image's LZW codes are laid out: least significant bit first, each
// at the width the decoder reads it at, then cut into sub-blocks of at most
// 255 bytes. The encoder and the recoder both write codes this way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace record {

class CodePacker {
 public:
  explicit CodePacker(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  void Put(int code, int bits) {
    buffer_ |= static_cast<std::uint32_t>(code) << buffered_;
    buffered_ += bits;
    while (buffered_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      buffered_ -= 8;
    }
  }
  // The last code's spare bits fill out its byte.
  void Finish() {
    if (buffered_ > 0) bytes_.push_back(static_cast<std::uint8_t>(buffer_));
    buffer_ = 0;
    buffered_ = 0;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::uint32_t buffer_ = 0;
  int buffered_ = 0;
};

// The image data as it stands in the file: the minimum code size, the packed
// codes in sub-blocks, and the empty block that ends them.
inline void PutImageData(int min_bits, const std::vector<std::uint8_t>& packed,
                         std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(min_bits));
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
               packed.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

}  // namespace record
