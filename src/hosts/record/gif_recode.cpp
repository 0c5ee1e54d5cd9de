// Sorting the global colour table of a finished GIF.
#include "gif_recode.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "gif_codes.h"

namespace record {
namespace {

// The most data codes between two clears that leaves every code under 4096.
constexpr int kCodeLimit = 4094;
constexpr std::size_t kControlBytes = 8;      // graphic control extension
constexpr std::size_t kDescriptorBytes = 10;  // image descriptor

int BitsFor(int top_index) {
  int bits = 2;
  while ((1 << bits) <= top_index) ++bits;
  return bits;
}

int TableBits(std::size_t entries) {
  int bits = 1;
  while ((std::size_t{1} << bits) < entries) ++bits;
  return bits;
}

struct Codes {
  int min_bits = 2;
  std::vector<std::uint16_t> codes;  // as they stand, clears and the end included
  std::array<bool, 256> roots{};     // the indices the image uses
  int longest = 0;                   // the most data codes between two clears
  bool ok = false;
};

// The codes of one image, read with the widths the writer gave them: after
// the j-th data code since a clear the width grows once clear + 1 + j reaches
// its limit, as a decoder's does.
Codes Read(const std::vector<std::uint8_t>& body, std::size_t at, std::size_t end) {
  Codes out;
  out.min_bits = body[at];
  if (out.min_bits < 2 || out.min_bits > 8) return out;
  const int clear = 1 << out.min_bits;
  int bits = out.min_bits + 1;
  int run = 0;
  std::uint32_t buffer = 0;
  int buffered = 0;
  std::size_t p = at + 1;
  std::size_t block_left = 0;
  for (;;) {
    while (buffered < bits) {
      while (block_left == 0) {
        if (p >= end || body[p] == 0) return out;
        block_left = body[p++];
      }
      buffer |= static_cast<std::uint32_t>(body[p++]) << buffered;
      --block_left;
      buffered += 8;
    }
    const int code = static_cast<int>(buffer & ((1u << bits) - 1));
    buffer >>= bits;
    buffered -= bits;
    out.codes.push_back(static_cast<std::uint16_t>(code));
    if (code == clear) {
      bits = out.min_bits + 1;
      run = 0;
      continue;
    }
    if (code == clear + 1) {
      out.ok = true;
      return out;
    }
    if (code < clear) out.roots[static_cast<std::size_t>(code)] = true;
    out.longest = std::max(out.longest, ++run);
    if (clear + 1 + run >= (1 << bits) && bits < 12) ++bits;
  }
}

// The same codes over other indices and another minimum code size.
void Write(const Codes& in, const std::array<int, 256>& index, int min_bits,
           std::vector<std::uint8_t>& out) {
  const int old_clear = 1 << in.min_bits;
  const int clear = 1 << min_bits;
  int bits = min_bits + 1;
  int run = 0;
  std::vector<std::uint8_t> bytes;
  CodePacker packer(bytes);
  const auto emit = [&](int code) { packer.Put(code, bits); };
  for (const std::uint16_t code : in.codes) {
    if (code == old_clear) {
      emit(clear);
      bits = min_bits + 1;
      run = 0;
    } else if (code == old_clear + 1) {
      emit(clear + 1);
      break;
    } else {
      emit(code < old_clear ? index[code] : code - old_clear + clear);
      ++run;
      if (clear + 1 + run >= (1 << bits) && bits < 12) ++bits;
    }
  }
  packer.Finish();
  out.clear();
  PutImageData(min_bits, bytes, out);
}

void PutColors(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colors,
               std::size_t entries) {
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint32_t c = i < colors.size() ? colors[i] : 0;
    out.push_back(static_cast<std::uint8_t>(c >> 16));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
}

}  // namespace

bool SortGlobalTable(std::vector<std::uint8_t>& body, const std::vector<StoredImage>& images,
                     std::vector<std::uint32_t>& global, const std::function<bool()>& stopped) {
  // What each image uses, and how much each colour is worth keeping low: every
  // image has one vote, shared by its colours, as an image of few colours
  // gains the most from small indices (a code of fewer bits).
  std::vector<Codes> codes(images.size());
  std::unordered_map<std::uint32_t, double> weight;
  std::vector<std::uint32_t> colors;  // in order of first use
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (stopped && stopped()) return false;
    const StoredImage& image = images[k];
    codes[k] = Read(body, image.data_at, image.end);
    if (!codes[k].ok) return false;
    const std::vector<std::uint32_t>& table =
        image.local_colors.empty() ? global : image.local_colors;
    int used = 0;
    for (std::size_t r = 0; r < 256; ++r) {
      if (!codes[k].roots[r] || static_cast<int>(r) == image.transparent) continue;
      if (r >= table.size()) return false;
      ++used;
    }
    for (std::size_t r = 0; r < 256; ++r) {
      if (!codes[k].roots[r] || static_cast<int>(r) == image.transparent) continue;
      const auto [it, fresh] = weight.emplace(table[r], 0.0);
      if (fresh) colors.push_back(table[r]);
      it->second += 1.0 / used;
    }
  }
  if (colors.empty() || colors.size() > 256) return false;
  std::stable_sort(colors.begin(), colors.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return weight[a] > weight[b]; });
  std::unordered_map<std::uint32_t, int> sorted;
  for (std::size_t i = 0; i < colors.size(); ++i) sorted.emplace(colors[i], static_cast<int>(i));

  std::vector<std::uint8_t> out;
  out.reserve(body.size());
  std::vector<std::uint8_t> data;
  std::size_t top = colors.size() - 1;
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (stopped && stopped()) return false;
    const StoredImage& image = images[k];
    const Codes& in = codes[k];
    const std::vector<std::uint32_t>& table =
        image.local_colors.empty() ? global : image.local_colors;
    // The image's indices in the sorted table, the transparent one the lowest
    // left free.
    std::array<int, 256> index{};
    std::array<bool, 256> taken{};
    int old_top = std::max(image.transparent, 0);
    int new_top = 0;
    for (std::size_t r = 0; r < 256; ++r) {
      if (!in.roots[r] || static_cast<int>(r) == image.transparent) continue;
      index[r] = sorted[table[r]];
      taken[static_cast<std::size_t>(index[r])] = true;
      old_top = std::max(old_top, static_cast<int>(r));
      new_top = std::max(new_top, index[r]);
    }
    int transparent = -1;
    if (image.transparent >= 0) {
      transparent = static_cast<int>(std::find(taken.begin(), taken.end(), false) - taken.begin());
      index[static_cast<std::size_t>(image.transparent)] = transparent;
      new_top = std::max(new_top, transparent);
    }
    const int min_bits = BitsFor(new_top);
    const std::size_t data_bytes = image.end - image.data_at;
    // As it was, with a table of its own: the global table as it stood, if
    // that is what it used.
    const std::size_t kept_table =
        image.local_colors.empty()
            ? std::size_t{1} << TableBits(static_cast<std::size_t>(old_top) + 1)
            : image.data_at - image.at - kControlBytes - kDescriptorBytes;
    const std::size_t kept =
        data_bytes + (image.local_colors.empty() ? 3 * kept_table : kept_table);
    bool renumber = (1 << min_bits) + in.longest <= kCodeLimit;
    if (renumber) {
      Write(in, index, min_bits, data);
      renumber = data.size() <= kept;
    }
    out.insert(
        out.end(), body.begin() + static_cast<std::ptrdiff_t>(image.at),
        body.begin() + static_cast<std::ptrdiff_t>(image.at + kControlBytes + kDescriptorBytes));
    const std::size_t control = out.size() - kControlBytes - kDescriptorBytes;
    if (renumber) {
      if (transparent >= 0) out[control + 6] = static_cast<std::uint8_t>(transparent);
      out.back() = 0;
      out.insert(out.end(), data.begin(), data.end());
      top = std::max(top, static_cast<std::size_t>(new_top));
    } else if (image.local_colors.empty()) {
      out.back() =
          static_cast<std::uint8_t>(0x80 | (TableBits(static_cast<std::size_t>(old_top) + 1) - 1));
      PutColors(out, global, kept_table);
      out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(image.data_at),
                 body.begin() + static_cast<std::ptrdiff_t>(image.end));
    } else {
      out.insert(
          out.end(),
          body.begin() + static_cast<std::ptrdiff_t>(image.at + kControlBytes + kDescriptorBytes),
          body.begin() + static_cast<std::ptrdiff_t>(image.end));
    }
  }
  colors.resize(top + 1, 0);
  const std::size_t before = 3 * (std::size_t{1} << TableBits(global.size())) + body.size();
  const std::size_t after = 3 * (std::size_t{1} << TableBits(colors.size())) + out.size();
  if (after >= before) return false;
  body.swap(out);
  global.swap(colors);
  return true;
}

}  // namespace record
