// Animated GIF output.
#include "gif_writer.h"

#include "assets/write_failure.h"
#include "gif_recode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>

namespace record {
namespace {

// Browsers stretch delays under 2 centiseconds to 10, so none is shorter.
constexpr std::uint64_t kMinDelayCs = 2;
// The delay field holds 16 bits; a longer still is split into several images.
constexpr std::uint64_t kMaxDelayCs = 65535;

// Shares: the settling frames are coded by every share (and kept by the
// first); the rest go round the shares in chunks, long enough that a share's
// following of the frames it does not code costs little, short enough that
// the shares finish together.
constexpr std::uint64_t kChunkFrames = 24;
// What a share writes: this, then its own fields (see ShareOutput).
constexpr std::string_view kShareMagic = "yulecard GIF share 1\n";

// GIF stores its 16-bit fields low byte first: 320 goes out as 0x40, 0x01.
void Put16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The table size field: 2^(bits) entries, at least 2.
int TableBits(std::size_t entries) {
  // The size field cannot state fewer than 2 entries, hence the start at 1. Five entries give 3
  // bits, a table of 8.
  int bits = 1;
  while ((std::size_t{1} << bits) < entries) ++bits;
  return bits;
}

void PutColors(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colors, int bits) {
  for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
    // The table must be full to its power of two, so places past the last colour are filled with
    // black.
    const std::uint32_t c = i < colors.size() ? colors[i] : 0;
    out.push_back(static_cast<std::uint8_t>(c >> 16));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
}

// A write a signal interrupts goes on, unless the signal stops the recording.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size,
              const std::function<bool()>& stopped) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR && !(stopped && stopped())) continue;
    if (n <= 0) {
      // A write of nothing sets no errno, so one is given here for the message that Close builds
      // from it.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Closes a file that was opened but never finished. Close and a stopped Finish set fd_ to -1, so
// it is not closed twice.
GifWriter::~GifWriter() {
  if (fd_ >= 0) close(fd_);
}

bool GifWriter::Open(const std::string& path, int width, int height, std::string& error,
                     const std::string& name) {
  // Messages name the file the user asked for when that differs from the path being written.
  name_ = name.empty() ? path : name;
  width_ = width;
  height_ = height;
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    error = assets::CannotWrite(name_, "a GIF is 1 to 65535 pixels wide and high");
    return false;
  }
  // Opened here with the usual mode, so that the user's umask decides who may
  // read it, as for any file a program writes.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = assets::CannotWrite(name_, errno);
    return false;
  }
  return true;
}

bool GifWriter::Add(const IndexedFrame& frame, std::uint64_t at_ms, std::string& error) {
  if (fd_ < 0) {
    error = assets::CannotWrite(name_, "not open");
    return false;
  }
  if (frame.width != width_ || frame.height != height_ ||
      frame.pixels.size() != static_cast<std::size_t>(width_) * height_) {
    error = assets::CannotWrite(name_, "a frame of another size");
    return false;
  }
  // Frames are numbered as they are handed in, coded or not, so that a number means the same frame
  // in every share.
  const std::uint64_t n = adds_++;
  if (share_) {
    if (!Codes(n)) {
      // What a viewer shows before the next frame, if that is coded here.
      if (Codes(n + 1)) optimizer_.Follow(frame);
      return true;
    }
    // A kept frame in another chunk than the last one recorded opens a new chunk. The table is
    // copied before Next and Take can change it, as the join compares exactly this starting state.
    // first_frame comes from the chunk grid: with 32 settling frames from 0, chunk 1 starts at 32
    // and chunk 2 at 56.
    if (Keeps(n) && (chunks_.empty() || ChunkOf(n) != ChunkOf(chunks_.back().first_frame))) {
      const std::uint64_t chunk = ChunkOf(n);
      chunks_.push_back(
          {chunk == 0 ? share_->from_frame
                      : share_->from_frame + share_->settling_frames + (chunk - 1) * kChunkFrames,
           share_images_.size(), optimizer_.global_colors()});
    }
    // A frame that looks like the last one adds no image; the pending image just stays up longer.
    if (!optimizer_.Next(frame, image_)) return true;
    const GifImage& chosen = AppendSmallest();
    if (Keeps(n)) {
      ShareImage& kept = share_images_.emplace_back();
      kept.frame = n;
      kept.at_ms = at_ms;
      // The join replays these colours into its own table. An image with its own table leaves the
      // global one alone, which -1 tells the join.
      if (chosen.local_colors.empty()) {
        kept.new_colors = chosen.new_colors;
        kept.top_index = chosen.top_index;
      } else {
        kept.top_index = -1;
      }
    } else {
      // A settling frame in a share other than the first was coded only for its effect on the
      // optimizer's table, so its image is taken off again. This also keeps stored_ and
      // share_images_ in step, index for index, as ShareOutput needs.
      body_.resize(stored_.back().at);
      stored_.pop_back();
      --frames_written_;
    }
    return true;
  }
  if (!optimizer_.Next(frame, image_)) return true;
  const std::uint64_t at_cs = at_ms / 10;
  if (has_pending_) {
    // How long an image is shown is known only when the next one arrives, so its delay is filled
    // in now, before the new image moves pending_delay_at_.
    EndPending(at_cs);
  } else {
    // The GIF's time starts at its first image; whatever went before it is not shown as a delay.
    clock_cs_ = at_cs;
  }
  AppendSmallest();
  return true;
}

namespace {

std::size_t TableBytes(const GifImage& image) {
  if (image.local_colors.empty()) return 0;
  // The transparent index may lie past the last colour, so the larger of the two counts decides: 4
  // colours with top index 4 need 5 entries, a table of 8, thus 24 bytes.
  return 3 * (std::size_t{1} << TableBits(
                  std::max<std::size_t>(image.local_colors.size(), image.top_index + 1)));
}

}  // namespace

// Codes what Next left in image_ in up to two ways, keeps the shorter and tells the optimizer
// which it was. The result refers to image_ or local_, so it holds only until the next frame is
// coded.
const GifImage& GifWriter::AppendSmallest() {
  // The unchanged pixels all transparent, or their plain runs drawn: which is
  // smaller depends on the picture. Fewer changes from one index to the next
  // pick the same as encoding both would, all but always, at half the cost.
  const std::vector<std::uint8_t>* pixels = &image_.pixels;
  std::ptrdiff_t more_changes = 0;
  if (image_.plain_runs_possible && DrawPlainRuns(image_, plain_, more_changes) &&
      more_changes < 0) {
    pixels = &plain_;
  }
  lzw_.Encode(*pixels, image_.code_bits, best_data_);
  const GifImage* chosen = &image_;
  // A table of its own costs its bytes and may save more in shorter codes.
  if (optimizer_.Local(local_, from_global_)) {
    // The pixels stay in the global image's indices and are mapped while being encoded, so the
    // choice of plain runs made above serves both tables.
    lzw_.Encode(*pixels, local_.code_bits, data_, &from_global_);
    // Both sides count data and table. On a tie the global image stays. After the swap best_data_
    // holds the winner either way.
    if (data_.size() + TableBytes(local_) < best_data_.size() + TableBytes(image_)) {
      std::swap(data_, best_data_);
      chosen = &local_;
    }
  }
  // Only the image written may add colours to the global table; taking them for a local one would
  // shift the indices of later frames.
  optimizer_.Take(*chosen);
  AppendImage(*chosen, best_data_);
  return *chosen;
}

// Writes 8 bytes of graphic control, 10 of descriptor, the image's own table if any, then the
// data. SortGlobalTable finds its way by these fixed sizes, and Join by the place of the delay, 4
// bytes in.
void GifWriter::AppendImage(const GifImage& image, const std::vector<std::uint8_t>& data) {
  StoredImage& stored = stored_.emplace_back();
  stored.at = body_.size();
  stored.local_colors = image.local_colors;
  stored.transparent = image.transparent;
  // Graphic control: keep the image in place, the delay filled in later.
  body_.insert(body_.end(), {0x21, 0xF9, 0x04});
  // Disposal method 1 sits from bit 2 up and leaves the image in place, which the next one needs
  // as it draws only what changed. Bit 0 says whether the transparent index counts.
  body_.push_back(static_cast<std::uint8_t>((1 << 2) | (image.transparent >= 0 ? 1 : 0)));
  pending_delay_at_ = body_.size();
  Put16(body_, 0);
  body_.push_back(static_cast<std::uint8_t>(std::max(image.transparent, 0)));
  body_.push_back(0);

  body_.push_back(0x2C);
  Put16(body_, image.left);
  Put16(body_, image.top);
  Put16(body_, image.width);
  Put16(body_, image.height);
  if (image.local_colors.empty()) {
    body_.push_back(0);
  } else {
    const int bits = TableBits(
        std::max(image.local_colors.size(), static_cast<std::size_t>(image.top_index + 1)));
    // The high bit announces a local table, and the low three bits hold its size less one: 8
    // entries are 3 bits, written as 0x82.
    body_.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
    PutColors(body_, image.local_colors, bits);
  }
  stored.data_at = body_.size();
  body_.insert(body_.end(), data.begin(), data.end());
  stored.end = body_.size();
  has_pending_ = true;
  ++frames_written_;
}

void GifWriter::EndPending(std::uint64_t until_cs) {
  // An image shown too briefly is stretched, and the clock moves by what was really written, so
  // the next delay makes up for it. With the clock at 100, an end at 101 gives 2 and the clock
  // 102; an end at 105 then gives 3, back in step.
  const std::uint64_t shown_cs =
      std::max(until_cs > clock_cs_ ? until_cs - clock_cs_ : 0, kMinDelayCs);
  // The time is spread evenly over the parts rather than filling the first: 65536 becomes twice
  // 32768, where 65535 and 1 would leave a part under the minimum.
  const std::uint64_t parts = (shown_cs + kMaxDelayCs - 1) / kMaxDelayCs;
  for (std::uint64_t part = 0; part < parts; ++part) {
    if (part > 0) {
      // The same screen again: one transparent pixel.
      GifImage still;
      still.width = still.height = 1;
      still.transparent = 0;
      lzw_.Encode({0}, 2, data_);
      // This moves pending_delay_at_ to the new image, so the delay written below lands in it and
      // not in the one before.
      AppendImage(still, data_);
    }
    const std::uint64_t delay = shown_cs / parts + (part < shown_cs % parts ? 1 : 0);
    body_[pending_delay_at_] = static_cast<std::uint8_t>(delay & 0xFF);
    body_[pending_delay_at_ + 1] = static_cast<std::uint8_t>(delay >> 8);
  }
  clock_cs_ += shown_cs;
  // AppendImage set this again for each added part, but their delays are all filled in by now.
  has_pending_ = false;
}

bool GifWriter::Finish(std::uint64_t end_ms, std::string& error) {
  if (fd_ < 0) {
    error = assets::CannotWrite(name_, "not open");
    return false;
  }
  if (share_) {
    // A share writes no GIF, only its images for the join. Its delays stay zero, as the image that
    // ends one may be another share's.
    const std::vector<std::uint8_t> out = ShareOutput(end_ms);
    return Close(WriteAll(fd_, out.data(), out.size(), stopped_), error);
  }
  // The last image has no successor, so it lasts until the end of the recording.
  if (has_pending_) EndPending(end_ms / 10);

  std::vector<std::uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(head, width_);
  Put16(head, height_);
  std::vector<std::uint32_t> colors = optimizer_.global_colors();
  // The table must reach the highest index used, even when that is a transparent one with no
  // colour behind it.
  colors.resize(
      std::max(colors.size(), static_cast<std::size_t>(optimizer_.global_top_index() + 1)));
  // The result is not needed: false leaves the body and the colours as they were, and both are
  // valid to write. A stop also gives false, so it is asked for separately next.
  SortGlobalTable(body_, stored_, colors, stopped_);
  if (stopped_ && stopped_()) {
    close(fd_);
    fd_ = -1;
    error = assets::CannotWrite(name_, "the recording was stopped");
    return false;
  }
  const int bits = TableBits(colors.size());
  // The high bit says a global table follows, 7 stands for 8 bits a primary colour, and the low
  // three bits give the table size less one.
  head.push_back(static_cast<std::uint8_t>(0x80 | (7 << 4) | (bits - 1)));
  head.push_back(0);  // background: no colour of its own, the first frame covers all
  head.push_back(0);  // square pixels
  PutColors(head, colors, bits);
  if (loop_) {
    // The application extension viewers take as a loop count, as people
    // expect of a GIF they are sent.
    head.insert(head.end(), {0x21, 0xFF, 11});
    const std::string_view application = "NETSCAPE2.0";
    head.insert(head.end(), application.begin(), application.end());
    head.insert(head.end(), {3, 1});  // a sub-block of 3 bytes: the loop count,
    Put16(head, 0);                   // 0 for ever
    head.push_back(0);
  }
  const std::uint8_t trailer = 0x3B;
  // The first write that fails ends the chain, so errno is still its own when Close reads it.
  return Close(WriteAll(fd_, head.data(), head.size(), stopped_) &&
                   WriteAll(fd_, body_.data(), body_.size(), stopped_) &&
                   WriteAll(fd_, &trailer, 1, stopped_),
               error);
}

bool GifWriter::Close(bool written, std::string& error) {
  // Saved first, as close may set errno itself; a failed write is reported before a failed close.
  const int write_errno = errno;
  const bool closed = close(fd_) == 0;
  // Cleared even when close failed, so that the destructor does not close the same number again.
  fd_ = -1;
  if (!written || !closed) {
    error = assets::CannotWrite(name_, written ? errno : write_errno);
    return false;
  }
  return true;
}

}  // namespace record

// Sharing the frames among several recordings.
namespace record {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // Low byte first. A -1 cast to 32 bits goes out as four 0xFF bytes, and Join turns it back into
  // -1.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  Put32(out, value & 0xFFFFFFFFu);
  Put32(out, value >> 32);
}
void PutTable(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colors) {
  Put32(out, colors.size());
  for (const std::uint32_t c : colors) Put32(out, c);
}

// Reads what ShareOutput wrote; every read says whether the bytes held it.
class ShareReader {
 public:
  explicit ShareReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool Bytes(std::size_t n, const std::uint8_t*& at) {
    // Compared by subtraction, as at_ never passes the size, while adding a large n to it could
    // wrap.
    if (bytes_.size() - at_ < n) return false;
    at = bytes_.data() + at_;
    at_ += n;
    return true;
  }
  bool U32(std::uint64_t& value) {
    const std::uint8_t* p = nullptr;
    if (!Bytes(4, p)) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return true;
  }
  bool U64(std::uint64_t& value) {
    std::uint64_t low = 0, high = 0;
    if (!U32(low) || !U32(high)) return false;
    value = low | high << 32;
    return true;
  }
  bool Table(std::vector<std::uint32_t>& colors) {
    std::uint64_t n = 0;
    // A GIF table has at most 256 colours; checking before the resize keeps a damaged count from
    // asking for a huge vector.
    if (!U32(n) || n > 256) return false;
    colors.resize(n);
    for (std::uint32_t& c : colors) {
      std::uint64_t value = 0;
      if (!U32(value)) return false;
      c = static_cast<std::uint32_t>(value);
    }
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

void GifWriter::set_share(const GifShare& share) {
  share_ = share;
  // Must come before the first Add, as the indices Next gives out depend on the table it starts
  // from.
  optimizer_.StartFrom(share.global);
}

bool JoinGifShares(const std::vector<std::vector<std::uint8_t>>& shares, const std::string& path,
                   bool loop, std::optional<GifShare>& redo, std::string& error) {
  GifWriter gif;
  gif.set_loop(loop);
  std::uint64_t end_ms = 0;
  // The size is only there to satisfy Open; Join replaces it with the one the shares carry.
  if (!gif.Open(path, 1, 1, error)) return false;
  const bool joined = gif.Join(shares, redo, end_ms, error);
  // True with redo set means the shares were sound but a further round must be coded, so the empty
  // file goes in that case too.
  if (!joined || redo) {
    unlink(path.c_str());
    return joined;
  }
  return gif.Finish(end_ms, error);
}

std::uint64_t GifWriter::ChunkOf(std::uint64_t n) const {
  const std::uint64_t settled = share_->from_frame + share_->settling_frames;
  // Chunk 0 is the settling frames, whatever their number. With 32 of them from frame 0, frames 32
  // to 55 are chunk 1 and 56 to 79 chunk 2.
  return n < settled ? 0 : 1 + (n - settled) / kChunkFrames;
}

bool GifWriter::Codes(std::uint64_t n) const {
  if (n < share_->from_frame) return false;
  const std::uint64_t chunk = ChunkOf(n);
  // Later chunks go round by remainder: of three shares, index 1 takes chunks 1 and 4, index 2
  // takes 2 and 5, index 0 takes 3 and 6.
  return chunk == 0 || chunk % static_cast<std::uint64_t>(share_->count) ==
                           static_cast<std::uint64_t>(share_->index);
}

bool GifWriter::WantsNext() const {
  // The frame before a coded one is wanted too, since Add has the optimizer follow it as what is
  // shown.
  return !share_ || Codes(adds_) || Codes(adds_ + 1);
}

bool GifWriter::Keeps(std::uint64_t n) const {
  // All shares code chunk 0, so only share 0 hands it on; otherwise the join would find it several
  // times.
  return Codes(n) && (ChunkOf(n) > 0 || share_->index == 0);
}

// The share's chunks, each with the table it started from and its images as
// they stand in body_, their delays left to the join.
std::vector<std::uint8_t> GifWriter::ShareOutput(std::uint64_t end_ms) const {
  std::vector<std::uint8_t> out(kShareMagic.begin(), kShareMagic.end());
  Put32(out, static_cast<std::uint64_t>(share_->count));
  Put32(out, static_cast<std::uint64_t>(share_->index));
  Put64(out, share_->from_frame);
  Put64(out, adds_);
  Put64(out, end_ms);
  Put32(out, static_cast<std::uint64_t>(width_));
  Put32(out, static_cast<std::uint64_t>(height_));
  Put32(out, chunks_.size());
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    const ShareChunk& chunk = chunks_[c];
    // A chunk's images run up to the next chunk's first, the last one's to the end. A chunk in
    // which nothing changed has none.
    const std::size_t end = c + 1 < chunks_.size() ? chunks_[c + 1].first_image : stored_.size();
    Put64(out, chunk.first_frame);
    PutTable(out, chunk.global);
    Put32(out, end - chunk.first_image);
    for (std::size_t i = chunk.first_image; i < end; ++i) {
      const ShareImage& kept = share_images_[i];
      const StoredImage& stored = stored_[i];
      Put64(out, kept.frame);
      Put64(out, kept.at_ms);
      Put32(out, static_cast<std::uint32_t>(kept.top_index));
      PutTable(out, kept.new_colors);
      PutTable(out, stored.local_colors);
      Put32(out, static_cast<std::uint32_t>(stored.transparent));
      // Offsets are written from the image's own start, since its place in this body means nothing
      // in the joined one.
      Put32(out, stored.data_at - stored.at);
      Put32(out, stored.end - stored.at);
      out.insert(out.end(), body_.begin() + static_cast<std::ptrdiff_t>(stored.at),
                 body_.begin() + static_cast<std::ptrdiff_t>(stored.end));
    }
  }
  return out;
}

// Reads and checks all shares first, then picks the chunks that count and appends them in frame
// order, working out the delays and the global table as one recording would. A wrong guess of the
// table ends in a redo, not an error.
bool GifWriter::Join(const std::vector<std::vector<std::uint8_t>>& shares,
                     std::optional<GifShare>& redo, std::uint64_t& end_ms, std::string& error) {
  redo.reset();
  struct Image {
    std::uint64_t at_ms = 0;
    int top_index = -1;
    std::vector<std::uint32_t> new_colors;
    StoredImage stored;  // its offsets within `bytes`
    // Points into the share's bytes, so nothing is copied until the image is appended.
    const std::uint8_t* bytes = nullptr;
  };
  struct Chunk {
    std::uint64_t first_frame = 0;
    std::vector<std::uint32_t> global;
    std::vector<Image> images;
    std::uint64_t round = 0;  // the first frame of the round that coded it
  };
  std::vector<Chunk> chunks;
  std::optional<std::uint64_t> adds, end;
  // Each round's shares by its first frame: which of them came.
  std::map<std::uint64_t, std::vector<bool>> rounds;
  const std::string unfit = "the shares of the GIF do not fit together";
  for (const std::vector<std::uint8_t>& bytes : shares) {
    ShareReader in(bytes);
    const std::uint8_t* magic = nullptr;
    std::uint64_t share_count = 0, index = 0, from = 0, share_adds = 0, share_end = 0, n = 0;
    std::uint64_t width = 0, height = 0;
    if (!in.Bytes(kShareMagic.size(), magic) ||
        std::string_view(reinterpret_cast<const char*>(magic), kShareMagic.size()) != kShareMagic ||
        !in.U32(share_count) || !in.U32(index) || !in.U64(from) || !in.U64(share_adds) ||
        !in.U64(share_end) || !in.U32(width) || !in.U32(height) || !in.U32(n) || share_count == 0 ||
        share_count > 256 || index >= share_count || width < 1 || width > 65535 || height < 1 ||
        height > 65535 ||
        (adds &&
         (*adds != share_adds || *end != share_end || width != static_cast<std::uint64_t>(width_) ||
          height != static_cast<std::uint64_t>(height_)))) {
      error = assets::CannotWrite(name_, unfit);
      return false;
    }
    adds = share_adds;
    end = share_end;
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    // The first share of a round to be read fixes how many there must be; another count or the
    // same index twice is refused.
    std::vector<bool>& seen = rounds.try_emplace(from, share_count, false).first->second;
    if (seen.size() != share_count || seen[index]) {
      error = assets::CannotWrite(name_, unfit);
      return false;
    }
    seen[index] = true;
    for (std::uint64_t c = 0; c < n; ++c) {
      Chunk& chunk = chunks.emplace_back();
      chunk.round = from;
      std::uint64_t images = 0;
      if (!in.U64(chunk.first_frame) || !in.Table(chunk.global) || !in.U32(images)) {
        error = assets::CannotWrite(name_, unfit);
        return false;
      }
      for (std::uint64_t i = 0; i < images; ++i) {
        Image& image = chunk.images.emplace_back();
        std::uint64_t frame = 0, top = 0, transparent = 0, data_at = 0, size = 0;
        if (!in.U64(frame) || !in.U64(image.at_ms) || !in.U32(top) || !in.Table(image.new_colors) ||
            !in.Table(image.stored.local_colors) || !in.U32(transparent) || !in.U32(data_at) ||
            !in.U32(size) || data_at >= size || !in.Bytes(size, image.bytes)) {
          error = assets::CannotWrite(name_, unfit);
          return false;
        }
        image.top_index = static_cast<std::int32_t>(static_cast<std::uint32_t>(top));
        image.stored.transparent =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(transparent));
        image.stored.data_at = data_at;
        image.stored.end = size;
      }
    }
    if (!in.AtEnd()) {
      error = assets::CannotWrite(name_, unfit);
      return false;
    }
  }
  // The round from frame 0 must be there, and no round may lack a share, or frames would be
  // missing without notice.
  if (!adds || !rounds.contains(0) ||
      std::any_of(rounds.begin(), rounds.end(), [](const auto& round) {
        return std::find(round.second.begin(), round.second.end(), false) != round.second.end();
      })) {
    error = assets::CannotWrite(name_, unfit);
    return false;
  }
  // Each frame is the latest round's that coded it.
  std::erase_if(chunks, [&](const Chunk& c) {
    // A chunk stays if no later round starts at or before its first frame. With rounds from 0 and
    // 80, the first round's chunk at 56 stays and its chunk at 80 gives way to the second round's.
    return rounds.upper_bound(c.round) != rounds.upper_bound(c.first_frame);
  });
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const Chunk& a, const Chunk& b) { return a.first_frame < b.first_frame; });
  for (std::size_t c = 1; c < chunks.size(); ++c) {
    if (chunks[c].first_frame == chunks[c - 1].first_frame) {
      error = assets::CannotWrite(name_, unfit);
      return false;
    }
  }
  for (const Chunk& chunk : chunks) {
    // Indices were given out over the table the share guessed, so they hold only if it equals, in
    // order too, the one built up here. The first mismatch fixes where the next round starts and
    // with which table.
    if (chunk.global != optimizer_.global_colors()) {
      redo.emplace();
      redo->from_frame = chunk.first_frame;
      redo->global = optimizer_.global_colors();
      break;
    }
    for (const Image& image : chunk.images) {
      const std::uint64_t at_cs = image.at_ms / 10;
      if (has_pending_) {
        EndPending(at_cs);
      } else {
        clock_cs_ = at_cs;
      }
      StoredImage& stored = stored_.emplace_back(image.stored);
      // The offsets counted from the image's start are moved to its place in the joined body.
      stored.at = body_.size();
      stored.data_at += stored.at;
      stored.end += stored.at;
      body_.insert(body_.end(), image.bytes, image.bytes + image.stored.end);
      pending_delay_at_ = stored.at + 4;
      has_pending_ = true;
      ++frames_written_;
      if (image.top_index >= 0) {
        GifImage taken;
        taken.new_colors = image.new_colors;
        taken.top_index = image.top_index;
        // Replays what the coding share did, so that the next chunk is compared with the table as
        // it stands after this image.
        optimizer_.Take(taken);
      }
    }
  }
  if (redo) {
    // Nothing joined: the writer as it was opened.
    optimizer_ = GifOptimizer();
    body_.clear();
    stored_.clear();
    has_pending_ = false;
    clock_cs_ = 0;
    frames_written_ = 0;
  }
  end_ms = *end;
  return true;
}

}  // namespace record
