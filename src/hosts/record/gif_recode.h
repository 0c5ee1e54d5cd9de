// The last step of the GIF writer: once every frame is known, the global
// colour table sorted so that the colours most frames use come first, and each
// image renumbered over it where that makes the image smaller. Only the LZW
// codes are renumbered (a code table is the same whatever index stands for a
// colour), so nothing is encoded again; a frame's own small table goes where
// the sorted global one serves it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace record {

// Where one image stands in the body of the file, as the writer put it: its
// graphic control block, image descriptor, own table if any, image data.
struct StoredImage {
  std::size_t at = 0;                       // the graphic control block
  std::size_t data_at = 0;                  // the LZW minimum code size
  std::size_t end = 0;                      // one past the block terminator
  std::vector<std::uint32_t> local_colors;  // empty: over the global table
  int transparent = -1;
};

// Rewrites `body` and `global` when that makes the file smaller; false, and
// both as they were, otherwise, or as soon as `stopped` (asked once an image)
// says the recording is being stopped.
bool SortGlobalTable(std::vector<std::uint8_t>& body, const std::vector<StoredImage>& images,
                     std::vector<std::uint32_t>& global,
                     const std::function<bool()>& stopped = nullptr);

}  // namespace record
