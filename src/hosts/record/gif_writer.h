// An animated GIF, exact and small: each frame only what changed since the one
// before (see gif_optimizer.h), our own LZW, delays in whole centiseconds on
// the show's clock. The file is built in memory and written at Finish.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gif_optimizer.h"
#include "gif_recode.h"
#include "gif_share.h"
#include "lzw_encoder.h"

namespace record {

class GifWriter {
 public:
  ~GifWriter();
  // `name`: the file as messages call it, when path is a temporary in its stead.
  bool Open(const std::string& path, int width, int height, std::string& error,
            const std::string& name = {});
  // A frame shown from at_ms on, until the next one (or the end).
  bool Add(const IndexedFrame& frame, std::uint64_t at_ms, std::string& error);
  bool Finish(std::uint64_t end_ms, std::string& error);
  // Whether a viewer plays it again and again (the default) or once.
  void set_loop(bool loop) { loop_ = loop; }
  std::uint64_t frames_written() const { return frames_written_; }
  // Finish gives up, writing no more, once `stopped` says the recording is
  // being stopped: asked between the images of its long steps.
  void StopWhen(std::function<bool()> stopped) { stopped_ = std::move(stopped); }
  // Codes only the share's frames, and Finish writes what a join takes
  // rather than a GIF. Before the first Add.
  void set_share(const GifShare& share);
  // Whether a share has any use for the next frame Add would take: one it
  // neither codes nor needs as the frame before one it codes may be passed
  // by Skip instead, unread.
  bool WantsNext() const;
  void Skip() { ++adds_; }
  // Joins the shares' outputs into this writer, which Finish then writes:
  // each frame from the latest round that coded it. False with the message
  // in `error` when they do not fit together; true with `redo` set (and
  // nothing joined) when a share guessed the table wrong: the frames from
  // redo->from_frame on are to be coded again, over redo->global, by a round
  // of shares of their own (its count and index for the caller to fill in),
  // whose outputs join those of the rounds before.
  bool Join(const std::vector<std::vector<std::uint8_t>>& shares, std::optional<GifShare>& redo,
            std::uint64_t& end_ms, std::string& error);

 private:
  // image_ in the smallest of its forms; EndPending fills in its delay.
  const GifImage& AppendSmallest();
  void AppendImage(const GifImage& image, const std::vector<std::uint8_t>& data);
  void EndPending(std::uint64_t until_cs);
  // Closes the file once written (or not): false with why in `error`.
  bool Close(bool written, std::string& error);
  // Whether this recording codes frame `n`, and whether it keeps it.
  bool Codes(std::uint64_t n) const;
  bool Keeps(std::uint64_t n) const;
  std::uint64_t ChunkOf(std::uint64_t n) const;
  std::vector<std::uint8_t> ShareOutput(std::uint64_t end_ms) const;

  int fd_ = -1;
  std::string name_;
  bool loop_ = true;
  int width_ = 0, height_ = 0;
  GifOptimizer optimizer_;
  LzwEncoder lzw_;
  GifImage image_, local_;
  std::array<std::uint8_t, 256> from_global_{};
  std::vector<std::uint8_t> plain_, data_, best_data_;
  std::vector<std::uint8_t> body_;   // every image so far, without header and trailer
  std::vector<StoredImage> stored_;  // where each one stands in body_
  bool has_pending_ = false;
  std::size_t pending_delay_at_ = 0;  // where the last image's delay goes in body_
  std::uint64_t clock_cs_ = 0;        // when the last image starts, on the GIF's clock
  std::uint64_t frames_written_ = 0;
  std::function<bool()> stopped_;

  // A share's own: which frame comes next, and what it kept of each image.
  std::optional<GifShare> share_;
  std::uint64_t adds_ = 0;
  struct ShareImage {
    std::uint64_t frame = 0, at_ms = 0;
    std::vector<std::uint32_t> new_colors;  // what it took into the global table
    int top_index = 0;
  };
  std::vector<ShareImage> share_images_;  // beside stored_
  struct ShareChunk {
    std::uint64_t first_frame = 0;
    std::size_t first_image = 0;        // in share_images_
    std::vector<std::uint32_t> global;  // the table it started from
  };
  std::vector<ShareChunk> chunks_;
};

// Joins the shares' outputs into the GIF at `path`: false with the message in
// `error`; true with `redo` set, and nothing written, when the frames from
// redo->from_frame on are to be coded again (see GifWriter::Join). A round
// of one share codes all it is given, so joining it asks for no other.
bool JoinGifShares(const std::vector<std::vector<std::uint8_t>>& shares, const std::string& path,
                   bool loop, std::optional<GifShare>& redo, std::string& error);

}  // namespace record
