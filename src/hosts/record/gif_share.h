// Several recordings of one show making one GIF together (see GifWriter).
#pragma once

#include <cstdint>
#include <vector>

namespace record {

// The frames every share codes first, which settle the global table on most
// cards (the lit card that opens a GIF brings the picture's colours).
inline constexpr std::uint64_t kGifSettlingFrames = 32;
// What every share of a round that codes frames again codes first: the frame
// that brought the wrong guess may be followed by others that bring more (a
// card's lights, a new colour each cycle), which cost little to code.
inline constexpr std::uint64_t kGifSettlingAgainFrames = 512;

// One of several recordings of the same show that make one GIF together, each
// coding its own share of the frames at once with the others; JoinGifShares
// puts their outputs together, byte for byte the GIF one recording makes. A
// frame's coding hangs only on the frame before it and on the global table
// as the frames before left it: every share codes the settling frames, then
// the chunks that come round to it over the table as it stands there, and
// the frames from a chunk whose share guessed the table wrong are coded
// again, in a round of shares of their own.
struct GifShare {
  int count = 1;  // the shares of this round, each in a recording of its own
  int index = 0;  // this one, from 0
  // The round codes the frames from this one on, over the global table as
  // the frames before it leave it (what the join found; none for the first).
  std::uint64_t from_frame = 0;
  std::vector<std::uint32_t> global;
  std::uint64_t settling_frames = kGifSettlingFrames;  // from from_frame on
};

}  // namespace record
