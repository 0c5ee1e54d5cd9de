// Several recordings of one show making one GIF together (see GifWriter).
#pragma once

#include <cstdint>
#include <vector>

namespace record {

// One of several recordings of the same show that make one GIF together, each
// coding its own share of the frames at once with the others; JoinGifShares
// puts their outputs together, byte for byte the GIF one recording makes. A
// frame's coding hangs only on the frame before it and on the global table
// as the frames before left it: the table is settled by the first frames,
// which every share codes, and a share that guessed it wrong is coded again.
struct GifShare {
  int count = 1;  // the shares, each in a recording of its own
  int index = 0;  // this one, from 0
  // Codes every frame from `from_frame` on, over the global table `global`,
  // instead of a share (what the join asks for when a guess was wrong).
  bool rest = false;
  std::uint64_t from_frame = 0;
  std::vector<std::uint32_t> global;
};

}  // namespace record
