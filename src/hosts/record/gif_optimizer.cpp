// The frame optimiser of the GIF writer.
#include "gif_optimizer.h"

#include <algorithm>

namespace record {
namespace {

int BitsFor(int top_index) {
  int bits = 2;
  while ((1 << bits) <= top_index) ++bits;
  return bits;
}

}  // namespace

bool GifOptimizer::Next(const IndexedFrame& frame, GifImage& image) {
  const int width = frame.width;
  const bool first = !has_shown_ || shown_.width != width || shown_.height != frame.height;
  const bool same_palette = !first && shown_.palette == frame.palette;
  // A pixel changed when the viewer would show another colour there, which a
  // DAC change makes happen without any index changing.
  const auto changed = [&](std::size_t i) {
    if (first) return true;
    if (same_palette) return shown_.pixels[i] != frame.pixels[i];
    return shown_.palette[shown_.pixels[i]] != frame.palette[frame.pixels[i]];
  };

  int left = width, right = -1, top = -1, bottom = -1;
  for (int y = 0; y < frame.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    int x = 0;
    if (same_palette) {
      const auto* a = &shown_.pixels[row];
      const auto* b = &frame.pixels[row];
      if (std::equal(a, a + width, b)) continue;
      while (a[x] == b[x]) ++x;
    } else {
      while (x < width && !changed(row + static_cast<std::size_t>(x))) ++x;
      if (x == width) continue;
    }
    int last = width - 1;
    while (!changed(row + static_cast<std::size_t>(last))) --last;
    left = std::min(left, x);
    right = std::max(right, last);
    if (top < 0) top = y;
    bottom = y;
  }
  if (right < 0) {
    // Nothing visible changed; what the viewer shows is this frame.
    shown_ = frame;
    return false;
  }

  image.left = left;
  image.top = top;
  image.width = right - left + 1;
  image.height = bottom - top + 1;
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  changed_.resize(count);
  std::array<bool, 256> needed{};  // frame indices the changed pixels use
  for (int y = 0; y < image.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(top + y) * width + left;
    for (int x = 0; x < image.width; ++x) {
      const bool c = changed(row + static_cast<std::size_t>(x));
      changed_[static_cast<std::size_t>(y) * image.width + x] = c;
      if (c) needed[frame.pixels[row + static_cast<std::size_t>(x)]] = true;
    }
  }
  std::vector<std::uint32_t> colors;  // the distinct colours needed
  const auto collect = [&] {
    colors.clear();
    for (int i = 0; i < 256; ++i) {
      if (needed[static_cast<std::size_t>(i)]) colors.push_back(frame.palette[i]);
    }
    std::sort(colors.begin(), colors.end());
    colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
  };
  collect();
  // Unchanged pixels can be transparent only if an index is left over for it;
  // otherwise every pixel of the rectangle is drawn as it is.
  const bool transparency = !first && colors.size() < 256;
  if (!transparency) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t y = i / static_cast<std::size_t>(image.width);
      const std::size_t x = i % static_cast<std::size_t>(image.width);
      needed[frame.pixels[(top + y) * width + left + x]] = true;
    }
    collect();
  }

  std::size_t fresh = 0;
  for (const std::uint32_t c : colors) fresh += !global_index_.contains(c);
  std::array<int, 256> index{};  // frame index -> table index, or -1
  index.fill(-1);
  image.local_colors.clear();
  if (global_.size() + fresh <= 256) {
    for (const std::uint32_t c : colors) {
      if (global_index_.emplace(c, static_cast<int>(global_.size())).second) global_.push_back(c);
    }
    for (std::size_t i = 0; i < 256; ++i) {
      const auto found = global_index_.find(frame.palette[i]);
      if (found != global_index_.end()) index[i] = found->second;
    }
  } else {
    image.local_colors = colors;
    for (std::size_t i = 0; i < 256; ++i) {
      const auto found = std::lower_bound(colors.begin(), colors.end(), frame.palette[i]);
      if (found != colors.end() && *found == frame.palette[i]) {
        index[i] = static_cast<int>(found - colors.begin());
      }
    }
  }

  int top_index = 0;
  std::array<bool, 256> taken{};
  for (std::size_t i = 0; i < 256; ++i) {
    if (needed[i]) {
      taken[static_cast<std::size_t>(index[i])] = true;
      top_index = std::max(top_index, index[i]);
    }
  }
  image.transparent = -1;
  if (transparency) {
    image.transparent =
        static_cast<int>(std::find(taken.begin(), taken.end(), false) - taken.begin());
    top_index = std::max(top_index, image.transparent);
  }
  image.code_bits = BitsFor(top_index);
  if (image.local_colors.empty()) global_top_ = std::max(global_top_, top_index);

  const int limit = 1 << image.code_bits;
  image.pixels.resize(count);
  image.alternative.resize(count);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source = &frame.pixels[static_cast<std::size_t>(top + y) * width + left];
    const std::size_t out = static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      const int own = index[source[x]];
      std::uint8_t drawn;
      std::uint8_t other;
      if (changed_[out + x] || !transparency) {
        drawn = other = static_cast<std::uint8_t>(own);
      } else {
        drawn = static_cast<std::uint8_t>(image.transparent);
        other = own >= 0 && own < limit ? static_cast<std::uint8_t>(own) : drawn;
      }
      image.pixels[out + x] = drawn;
      image.alternative[out + x] = other;
    }
  }
  shown_ = frame;
  has_shown_ = true;
  return true;
}

}  // namespace record
