// The LZW coder of the GIF writer.
#include "lzw_encoder.h"

#include <algorithm>

#include "gif_codes.h"

namespace record {
namespace {

constexpr int kMaxCode = 4095;

}  // namespace

LzwEncoder::LzwEncoder() : child_(std::size_t{kMaxCode + 1} * 256, 0) {}

void LzwEncoder::Encode(const std::vector<std::uint8_t>& source, int code_bits,
                        std::vector<std::uint8_t>& out, const std::array<std::uint8_t, 256>* map) {
  const std::vector<std::uint8_t>* mapped = &source;
  if (map) {
    mapped_.resize(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) mapped_[i] = (*map)[source[i]];
    mapped = &mapped_;
  }
  const std::vector<std::uint8_t>& pixels = *mapped;
  out.clear();
  const int min_bits = code_bits;
  const int clear = 1 << min_bits;
  int bits = min_bits + 1;
  int next = clear + 2;
  bytes_.clear();
  CodePacker packer(bytes_);
  // A code goes out with the width the decoder will read it at; the width
  // grows once the decoder's next code no longer fits.
  const auto emit = [&](int code) {
    packer.Put(code, bits);
    if (next >= (1 << bits) && bits < 12) ++bits;
  };
  const auto reset = [&] {
    for (const std::uint32_t slot : filled_) child_[slot] = 0;
    filled_.clear();
    for (auto& chain : runs_) chain.clear();
    bits = min_bits + 1;
    next = clear + 2;
  };

  emit(clear);
  const std::size_t count = pixels.size();
  // Where the stretch of one index last measured ends: a run is walked in one
  // step, and each stretch measured once (a table of every pixel's stretch
  // cost a pass over the image).
  std::size_t stretch_end = 0;
  int current = count > 0 ? pixels[0] : -1;
  int run_index = current;  // current is run_index repeated run_length times, if run_length > 0
  std::size_t run_length = 1;
  for (std::size_t i = 1; i < count;) {
    const std::uint8_t pixel = pixels[i];
    const bool in_run = run_length > 0 && pixel == run_index;
    if (in_run) {
      const std::vector<std::uint16_t>& chain = runs_[pixel];
      if (run_length < chain.size() + 1) {
        if (i >= stretch_end) {
          stretch_end = i + 1;
          while (stretch_end < count && pixels[stretch_end] == pixel) ++stretch_end;
        }
        const std::size_t take =
            std::min<std::size_t>(stretch_end - i, chain.size() + 1 - run_length);
        run_length += take;
        i += take;
        current = chain[run_length - 2];
        continue;
      }
    } else {
      const std::size_t slot = static_cast<std::size_t>(current) * 256 + pixel;
      if (const int code = child_[slot]) {
        current = code;
        run_length = 0;
        ++i;
        continue;
      }
    }
    emit(current);
    if (next >= kMaxCode) {
      emit(clear);
      reset();
    } else if (in_run) {
      runs_[pixel].push_back(static_cast<std::uint16_t>(next++));
    } else {
      const std::size_t slot = static_cast<std::size_t>(current) * 256 + pixel;
      child_[slot] = static_cast<std::uint16_t>(next++);
      filled_.push_back(static_cast<std::uint32_t>(slot));
    }
    current = run_index = pixel;
    run_length = 1;
    ++i;
  }
  if (current >= 0) emit(current);
  emit(clear + 1);
  packer.Finish();
  reset();
  PutImageData(min_bits, bytes_, out);
}

}  // namespace record
