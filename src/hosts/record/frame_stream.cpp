// A Matroska writer of the few elements ffmpeg's demuxer needs for raw video.
#include "frame_stream.h"

#include <initializer_list>

namespace record {
namespace {

// An element ID as the format writes it: its length marker is part of it.
void PutId(std::string& out, std::uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0) out += static_cast<char>((id >> shift) & 0xFF);
  }
}

// A size as a variable-length integer, in the fewest bytes that hold it (a
// size of all ones in its length means "unknown", so that one is avoided).
void PutSize(std::string& out, std::uint64_t size) {
  int length = 1;
  while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
  const std::uint64_t coded = size | (std::uint64_t{1} << (7 * length));
  for (int i = length - 1; i >= 0; --i) out += static_cast<char>((coded >> (8 * i)) & 0xFF);
}

std::string Element(std::uint32_t id, const std::string& content) {
  std::string out;
  PutId(out, id);
  PutSize(out, content.size());
  return out + content;
}

std::string Unsigned(std::uint32_t id, std::uint64_t value) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  return Element(id, bytes);
}

std::string Joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) out += part;
  return out;
}

// Timestamps in milliseconds: a frame at k/fps is at most half a millisecond
// off, under half a frame at the highest rate, so ffmpeg puts it back on k/fps.
constexpr std::uint64_t kTimestampScaleNs = 1'000'000;
// Code 1 of the colour fields (matrix, transfer, primaries) is BT.709; range 1 is limited.
constexpr std::uint64_t kBt709 = 1, kLimitedRange = 1;

}  // namespace

std::string FrameStreamHeader(int width, int height, int fps) {
  const std::string ebml = Element(
      0x1A45DFA3,
      Joined({Unsigned(0x4286, 1), Unsigned(0x42F7, 1), Unsigned(0x42F2, 4), Unsigned(0x42F3, 8),
              Element(0x4282, "matroska"), Unsigned(0x4287, 4), Unsigned(0x4285, 2)}));
  const std::string info = Element(
      0x1549A966, Joined({Unsigned(0x2AD7B1, kTimestampScaleNs), Element(0x4D80, "yulecard-record"),
                          Element(0x5741, "yulecard-record")}));
  const std::string colour =
      Element(0x55B0, Joined({Unsigned(0x55B1, kBt709), Unsigned(0x55B9, kLimitedRange),
                              Unsigned(0x55BA, kBt709), Unsigned(0x55BB, kBt709)}));
  const std::string video =
      Element(0xE0, Joined({Unsigned(0xB0, static_cast<std::uint64_t>(width)),
                            Unsigned(0xBA, static_cast<std::uint64_t>(height)),
                            Element(0x2EB524, "I420"), colour}));
  const std::string track = Element(
      0xAE, Joined({Unsigned(0xD7, 1), Unsigned(0x73C5, 1), Unsigned(0x83, 1), Unsigned(0x9C, 0),
                    Element(0x86, "V_UNCOMPRESSED"),
                    Unsigned(0x23E383, (1'000'000'000 + static_cast<std::uint64_t>(fps) / 2) /
                                           static_cast<std::uint64_t>(fps)),
                    video}));
  std::string segment;
  PutId(segment, 0x18538067);
  segment += std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);  // a stream: its size unknown
  return ebml + segment + info + Element(0x1654AE6B, track);
}

std::string FrameHead(std::uint64_t ms, std::uint64_t bytes) {
  // The block: track 1, no offset from the cluster's time, a keyframe.
  const std::string block_head("\x81\x00\x00\x80", 4);
  std::string block;
  PutId(block, 0xA3);
  PutSize(block, block_head.size() + bytes);
  block += block_head;
  const std::string time = Unsigned(0xE7, ms);
  std::string out;
  PutId(out, 0x1F43B675);
  PutSize(out, time.size() + block.size() + bytes);
  return out + time + block;
}

}  // namespace record
