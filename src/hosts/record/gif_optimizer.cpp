// The frame optimiser of the GIF writer.
#include "gif_optimizer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace record {
namespace {

// Whether two stretches of indices are the same, eight at a time (the C
// library's memcmp in WebAssembly goes a byte at a time).
bool SameIndices(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= count; i += sizeof(std::uint64_t)) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) return false;
  }
  for (; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Pixels compared at once where most are alike.
constexpr int kRun = sizeof(std::uint64_t);

int BitsFor(int top_index) {
  int bits = 2;
  while ((1 << bits) <= top_index) ++bits;
  return bits;
}

// Fills the image's indices from the frame through `index` (frame index to
// table index, -1 where the table lacks the colour).
void Fill(const IndexedFrame& frame, const std::vector<std::uint8_t>& changed,
          const std::array<int, 256>& index, bool transparency, GifImage& image) {
  const std::size_t count = changed.size();
  image.pixels.resize(count);
  image.alternative.resize(count);
  // Per frame index: what a changed pixel is drawn with, and what an unchanged
  // one may be drawn with besides the transparent index.
  const int limit = 1 << image.code_bits;
  const auto transparent = static_cast<std::uint8_t>(std::max(image.transparent, 0));
  std::array<std::uint8_t, 256> drawn{}, own{};
  for (std::size_t i = 0; i < 256; ++i) {
    drawn[i] = static_cast<std::uint8_t>(std::max(index[i], 0));
    own[i] = index[i] >= 0 && index[i] < limit ? drawn[i] : transparent;
  }
  bool differ = false;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source =
        &frame.pixels[static_cast<std::size_t>(image.top + y) * frame.width + image.left];
    const std::size_t row = static_cast<std::size_t>(y) * image.width;
    const std::uint8_t* flags = &changed[row];
    std::uint8_t* pixels = &image.pixels[row];
    std::uint8_t* alternative = &image.alternative[row];
    if (!transparency) {
      for (int x = 0; x < image.width; ++x) pixels[x] = alternative[x] = drawn[source[x]];
      continue;
    }
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t d = drawn[source[x]];
      const bool c = flags[x] != 0;
      pixels[x] = c ? d : transparent;
      alternative[x] = c ? d : own[source[x]];
      differ |= !c && own[source[x]] != transparent;
    }
  }
  image.plain_runs_possible = differ;
}

}  // namespace

bool DrawPlainRuns(const GifImage& image, std::vector<std::uint8_t>& pixels,
                   std::ptrdiff_t& changes) {
  const std::vector<std::uint8_t>& own = image.alternative;
  const std::vector<std::uint8_t>& before = image.pixels;
  pixels = before;
  bool drew = false;
  changes = 0;
  const std::size_t count = pixels.size();
  std::size_t i = 0;
  while (i < count) {
    // Eight pixels drawn as they would be anyway are passed at once (ahead of
    // i, pixels are still the image's own).
    if (i + kRun <= count && SameIndices(&own[i], &before[i], kRun)) {
      i += kRun;
      continue;
    }
    if (own[i] == pixels[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool plain = true;
    for (; end < count && own[end] != pixels[end]; ++end) plain = plain && own[end] == own[i];
    if (plain) {
      std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(i),
                pixels.begin() + static_cast<std::ptrdiff_t>(end), own[i]);
      drew = true;
      // Only the pairs in the run and at its two ends can change; the pixels
      // just outside it are drawn by no run (a run ends where the next
      // starts at the earliest one pixel later).
      for (std::size_t k = std::max<std::size_t>(i, 1); k <= end && k < count; ++k) {
        changes += static_cast<std::ptrdiff_t>(pixels[k] != pixels[k - 1]) -
                   static_cast<std::ptrdiff_t>(before[k] != before[k - 1]);
      }
    }
    i = end;
  }
  return drew;
}

bool GifOptimizer::Next(const IndexedFrame& frame, GifImage& out) {
  const int width = frame.width;
  const bool first = !has_shown_ || shown_.width != width || shown_.height != frame.height;
  // A pixel changed when the viewer would show another colour there; a DAC
  // change recolours pixels without any index changing.
  std::array<bool, 256> recoloured{};
  bool any_recoloured = false;
  if (!first) {
    for (std::size_t i = 0; i < 256; ++i) {
      recoloured[i] = shown_.palette[i] != frame.palette[i];
      any_recoloured = any_recoloured || recoloured[i];
    }
  }
  const std::uint8_t* before = first ? nullptr : shown_.pixels.data();
  const std::uint8_t* after = frame.pixels.data();
  const auto changed = [&](std::size_t i) {
    if (first) return true;
    const std::uint8_t a = before[i], b = after[i];
    return a == b ? recoloured[a] : shown_.palette[a] != frame.palette[b];
  };

  int left = width, right = -1, top = -1, bottom = -1;
  bool same_indices = !first;
  for (int y = 0; y < frame.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    if (!first && SameIndices(before + row, after + row, static_cast<std::size_t>(width))) {
      if (!any_recoloured) continue;
    } else {
      same_indices = false;
    }
    int x = 0;
    while (x < width && !changed(row + static_cast<std::size_t>(x))) ++x;
    if (x == width) continue;
    int last = width - 1;
    while (!changed(row + static_cast<std::size_t>(last))) --last;
    left = std::min(left, x);
    right = std::max(right, last);
    if (top < 0) top = y;
    bottom = y;
  }
  if (right < 0) {
    // Nothing visible changed; what the viewer shows is this frame.
    if (!same_indices || any_recoloured) shown_ = frame;
    return false;
  }

  GifImage& image = box_;
  image.left = left;
  image.top = top;
  image.width = right - left + 1;
  image.height = bottom - top + 1;
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  changed_.resize(count);
  std::array<std::uint32_t, 256> uses{};  // changed pixels per frame index
  // Where no colour changed, a stretch of the same indices is unchanged: taken
  // eight pixels at a time (most of a frame is unchanged).
  const bool same_unchanged = !first && !any_recoloured;
  for (int y = 0; y < image.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(top + y) * width + left;
    std::uint8_t* flags = &changed_[static_cast<std::size_t>(y) * image.width];
    int x = 0;
    while (x < image.width) {
      if (same_unchanged && x + kRun <= image.width &&
          SameIndices(before + row + x, after + row + x, kRun)) {
        std::memset(flags + x, 0, kRun);
        x += kRun;
        continue;
      }
      const int end = std::min(x + kRun, image.width);
      for (; x < end; ++x) {
        const bool c = changed(row + static_cast<std::size_t>(x));
        flags[x] = c;
        uses[after[row + static_cast<std::size_t>(x)]] += c;
      }
    }
  }
  // The distinct colours to draw, the most used first.
  auto& colors = colors_;
  const auto collect = [&] {
    colors.clear();
    for (std::size_t i = 0; i < 256; ++i) {
      if (uses[i]) colors.emplace_back(frame.palette[i], uses[i]);
    }
    std::sort(colors.begin(), colors.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < colors.size(); ++i) {
      if (kept > 0 && colors[kept - 1].first == colors[i].first) {
        colors[kept - 1].second += colors[i].second;
      } else {
        colors[kept++] = colors[i];
      }
    }
    colors.resize(kept);
    std::stable_sort(colors.begin(), colors.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  };
  collect();
  // Unchanged pixels can be transparent only if an index is left over for it;
  // otherwise every pixel of the rectangle is drawn as it is.
  const bool transparency = transparency_ = !first && colors.size() < 256;
  if (!transparency) {
    for (int y = 0; y < image.height; ++y) {
      const std::uint8_t* source = &after[static_cast<std::size_t>(top + y) * width + left];
      for (int x = 0; x < image.width; ++x) uses[source[x]] += 1;
    }
    collect();
  }
  const auto needed = [&](std::size_t i) { return uses[i] > 0; };

  // Over the global table, if it has room for the new colours.
  std::size_t fresh = 0;
  for (const auto& [c, n] : colors) fresh += !global_index_.contains(c);
  shown_ = frame;
  has_shown_ = true;
  local_top_ = static_cast<int>(colors.size()) - (transparency ? 0 : 1);
  if (global_.size() + fresh > 256) {
    local_worth_ = false;
    MakeLocal(out);
    return true;
  }
  out = image;
  out.local_colors.clear();
  out.new_colors.clear();
  out.transparent = -1;
  out.top_index = 0;
  std::array<int, 256> index{};
  std::unordered_map<std::uint32_t, int> added;
  for (const auto& [c, n] : colors) {
    if (!global_index_.contains(c)) {
      added.emplace(c, static_cast<int>(global_.size() + out.new_colors.size()));
      out.new_colors.push_back(c);
    }
  }
  std::array<bool, 256> taken{};
  for (std::size_t i = 0; i < 256; ++i) {
    index[i] = -1;
    if (const auto found = global_index_.find(frame.palette[i]); found != global_index_.end()) {
      index[i] = found->second;
    } else if (const auto later = added.find(frame.palette[i]); later != added.end()) {
      index[i] = later->second;
    }
    if (needed(i)) {
      taken[static_cast<std::size_t>(index[i])] = true;
      out.top_index = std::max(out.top_index, index[i]);
    }
  }
  if (transparency) {
    out.transparent =
        static_cast<int>(std::find(taken.begin(), taken.end(), false) - taken.begin());
    out.top_index = std::max(out.top_index, out.transparent);
  }
  out.code_bits = BitsFor(out.top_index);
  Fill(frame, changed_, index, transparency, out);
  // A table of its own, through a map from the global indices: only when there
  // is a transparent index for the pixels whose colour it lacks.
  local_worth_ = transparency && BitsFor(local_top_) < out.code_bits;
  last_new_colors_ = out.new_colors;
  return true;
}

bool GifOptimizer::Local(GifImage& image, std::array<std::uint8_t, 256>& from_global) {
  if (!local_worth_) return false;
  image.left = box_.left;
  image.top = box_.top;
  image.width = box_.width;
  image.height = box_.height;
  image.pixels.clear();
  image.alternative.clear();
  image.new_colors.clear();
  image.local_colors.clear();
  for (const auto& [c, n] : colors_) image.local_colors.push_back(c);
  image.transparent = static_cast<int>(colors_.size());
  image.top_index = local_top_;
  image.code_bits = BitsFor(local_top_);
  // Unchanged pixels may always become transparent, whatever colour they had.
  from_global.fill(static_cast<std::uint8_t>(image.transparent));
  for (std::size_t k = 0; k < colors_.size(); ++k) {
    if (const auto found = global_index_.find(colors_[k].first); found != global_index_.end()) {
      from_global[static_cast<std::size_t>(found->second)] = static_cast<std::uint8_t>(k);
    }
  }
  for (std::size_t k = 0; k < last_new_colors_.size(); ++k) {
    const auto at = std::find_if(colors_.begin(), colors_.end(),
                                 [&](const auto& c) { return c.first == last_new_colors_[k]; });
    from_global[global_.size() + k] = static_cast<std::uint8_t>(at - colors_.begin());
  }
  return true;
}

// Over a table of its own: the colours the most used first, the transparent
// index after them.
void GifOptimizer::MakeLocal(GifImage& out) {
  out = box_;
  out.new_colors.clear();
  out.local_colors.clear();
  std::array<int, 256> index{};
  for (std::size_t i = 0; i < 256; ++i) {
    index[i] = -1;
    for (std::size_t k = 0; k < colors_.size(); ++k) {
      if (colors_[k].first == shown_.palette[i]) index[i] = static_cast<int>(k);
    }
  }
  for (const auto& [c, n] : colors_) out.local_colors.push_back(c);
  out.transparent = transparency_ ? static_cast<int>(colors_.size()) : -1;
  out.top_index = local_top_;
  out.code_bits = BitsFor(local_top_);
  Fill(shown_, changed_, index, transparency_, out);
}

void GifOptimizer::StartFrom(const std::vector<std::uint32_t>& global) {
  global_.clear();
  global_index_.clear();
  for (const std::uint32_t c : global) {
    if (global_index_.emplace(c, static_cast<int>(global_.size())).second) global_.push_back(c);
  }
}

void GifOptimizer::Take(const GifImage& image) {
  if (!image.local_colors.empty()) return;
  for (const std::uint32_t c : image.new_colors) {
    if (global_index_.emplace(c, static_cast<int>(global_.size())).second) global_.push_back(c);
  }
  global_top_ = std::max(global_top_, image.top_index);
}

}  // namespace record
