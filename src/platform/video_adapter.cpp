// The emulated VGA/VESA adapter: mode table, video memory, DAC and the
// scan-out of the visible image for a host.
#include "video_adapter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fonts.h"

namespace platform {
namespace {

constexpr std::array<VideoMode, 6> kModes = {{
    {0x03, kTextColumns, kTextRows, true},
    {0x13, 320, 200, false},
    {0x100, 640, 400, false},
    {0x101, 640, 480, false},
    {0x103, 800, 600, false},
    {0x105, 1024, 768, false},
}};

constexpr std::uint16_t kKeepMemoryBit = 0x8000;
constexpr std::uint8_t kBlankAttribute = 0x07;
constexpr int kTextCellWidth = 8;
constexpr int kTextCellHeight = 16;
constexpr int kCursorFirstLine = 14;  // the underline cursor of a 16-line cell

// The 216 colour entries (32..247) of the VGA default palette: three
// brightness levels, each at three saturations, each a 24-step hue circle
// blue, magenta, red, yellow, green, cyan. A row gives the five component
// levels one step of the circle moves through, from the low to the high one.
constexpr std::uint8_t kHueLevels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

// One step of the hue circle: each of the six segments ramps one component
// up or down over four steps while the other two stay at the low or high level.
DacColor HueStep(const std::uint8_t (&level)[5], int step) {
  const std::uint8_t low = level[0];
  const std::uint8_t high = level[4];
  const int segment = step / 4;
  const int position = step % 4;
  const std::uint8_t rising = level[position];
  const std::uint8_t falling = level[4 - position];
  switch (segment) {
    case 0:
      return {rising, low, high};  // blue to magenta
    case 1:
      return {high, low, falling};  // magenta to red
    case 2:
      return {high, rising, low};  // red to yellow
    case 3:
      return {falling, high, low};  // yellow to green
    case 4:
      return {low, high, rising};  // green to cyan
    default:
      return {low, falling, high};  // cyan back to blue
  }
}

std::array<DacColor, 256> BuildDefaultPalette() {
  std::array<DacColor, 256> palette{};
  // The 16 text colours: bit 0 blue, 1 green, 2 red at 2/3 strength, bit 3
  // adds 1/3 to every component; colour 6 is brown (green halved), as on EGA.
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t bright = (i & 8) ? 21 : 0;
    auto component = [&](int bit) {
      return static_cast<std::uint8_t>(((i & bit) ? 42 : 0) + bright);
    };
    palette[static_cast<std::size_t>(i)] = {component(4), component(2), component(1)};
  }
  palette[6].green = 21;
  constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) {
    palette[static_cast<std::size_t>(16 + i)] = {kGreys[i], kGreys[i], kGreys[i]};
  }
  std::size_t index = 32;
  for (const auto& levels : kHueLevels) {
    for (int step = 0; step < 24; ++step) palette[index++] = HueStep(levels, step);
  }
  // 248..255 stay black.
  return palette;
}

std::uint32_t WidenedRgb(DacColor color) {
  return (std::uint32_t{WidenDac(color.red)} << 16) | (std::uint32_t{WidenDac(color.green)} << 8) |
         WidenDac(color.blue);
}

}  // namespace

// calloc's pages come from the system untouched and read as zeros until
// written: a show draws into a third of the megabyte, and a process that plays
// it in milliseconds does not fault in and clear the rest.
VideoAdapter::VideoAdapter() : memory_(static_cast<std::uint8_t*>(std::calloc(kMemoryBytes, 1))) {
  if (!memory_) throw std::bad_alloc();
  PowerOn();
}

const VideoMode* VideoAdapter::FindMode(std::uint16_t number) {
  const std::uint16_t plain = number & static_cast<std::uint16_t>(~kKeepMemoryBit);
  for (const VideoMode& mode : kModes) {
    if (mode.number == plain) return &mode;
  }
  return nullptr;
}

// Nothing on the screen changes: text already drawn stays as it is, and only text drawn from
// now on is in the new face.
bool VideoAdapter::LoadCodePage(int number) {
  if (FindCodePage(number) == nullptr) return false;
  code_page_ = number;
  return true;
}

bool VideoAdapter::SetMode(std::uint16_t number) {
  const VideoMode* mode = FindMode(number);
  if (mode == nullptr) return false;
  mode_ = mode;
  pixel_width_ = mode->text ? 0 : mode->width;
  pixel_height_ = mode->text ? 0 : mode->height;
  if ((number & kKeepMemoryBit) == 0) {
    ++clear_count_;
    std::fill_n(memory_.get(), written_end_, std::uint8_t{0});
    written_end_ = 0;
    if (mode->text) {
      for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
          SetCell(column, row, TextCell{' ', kBlankAttribute});
        }
      }
    }
  }
  dac_ = DefaultPalette();
  cursor_column_ = 0;
  cursor_row_ = 0;
  ++change_count_;
  return true;
}

void VideoAdapter::CopyMemory(std::size_t target, std::size_t source, std::size_t count) {
  const std::size_t size = kMemoryBytes;
  if (target >= size || source >= size) return;
  count = std::min({count, size - target, size - source});
  if (count == 0) return;
  // A scroll moves up to 450 KB over itself, and the sanitizers' memmove copies
  // a byte at a time: moving down by a row or more, copy in pieces no longer
  // than the distance, each clear of the bytes it reads.
  std::uint8_t* const base = memory_.get();
  if (target < source && source - target >= kTextColumns * 2) {
    const std::size_t piece = source - target;
    for (std::size_t done = 0; done < count; done += piece) {
      std::memcpy(base + target + done, base + source + done, std::min(piece, count - done));
    }
  } else {
    std::memmove(base + target, base + source, count);
  }
  Written(target + count);
  ++change_count_;
}

void VideoAdapter::FillMemory(std::size_t offset, std::size_t count, std::uint8_t value) {
  if (offset >= kMemoryBytes) return;
  count = std::min(count, kMemoryBytes - offset);
  if (count == 0) return;
  std::fill_n(memory_.get() + static_cast<std::ptrdiff_t>(offset), count, value);
  Written(offset + count);
  ++change_count_;
}

void VideoAdapter::WriteMemoryBlock(std::size_t offset, std::span<const std::uint8_t> bytes) {
  if (offset >= kMemoryBytes || bytes.empty()) return;
  const std::size_t count = std::min(bytes.size(), kMemoryBytes - offset);
  std::copy_n(bytes.begin(), count, memory_.get() + static_cast<std::ptrdiff_t>(offset));
  Written(offset + count);
  ++change_count_;
}

TextCell VideoAdapter::Cell(int column, int row) const {
  if (column < 0 || column >= kTextColumns || row < 0 || row >= kTextRows) return TextCell{};
  const std::size_t offset = static_cast<std::size_t>(row * kTextColumns + column) * 2;
  return TextCell{memory_[offset], memory_[offset + 1]};
}

void VideoAdapter::SetCell(int column, int row, TextCell cell) {
  if (column < 0 || column >= kTextColumns || row < 0 || row >= kTextRows) return;
  const std::size_t offset = static_cast<std::size_t>(row * kTextColumns + column) * 2;
  memory_[offset] = cell.character;
  memory_[offset + 1] = cell.attribute;
  Written(offset + 2);
  ++change_count_;
}

void VideoAdapter::SetCursor(int column, int row) {
  column = std::clamp(column, 0, 255);
  row = std::clamp(row, 0, 255);
  if (column == cursor_column_ && row == cursor_row_) return;
  cursor_column_ = column;
  cursor_row_ = row;
  ++change_count_;  // the text mode shows the cursor
}

void VideoAdapter::SetDac(std::uint8_t index, DacColor color) {
  dac_[index] = DacColor{static_cast<std::uint8_t>(color.red & 63),
                         static_cast<std::uint8_t>(color.green & 63),
                         static_cast<std::uint8_t>(color.blue & 63)};
  ++change_count_;
}

void VideoAdapter::LoadDefaultPalette() {
  dac_ = DefaultPalette();
  ++change_count_;
}

const std::array<DacColor, 256>& VideoAdapter::DefaultPalette() {
  static const std::array<DacColor, 256> palette = BuildDefaultPalette();
  return palette;
}

void VideoAdapter::ScanOut(IndexedFrame& frame) const {
  for (std::size_t i = 0; i < frame.palette.size(); ++i) frame.palette[i] = WidenedRgb(dac_[i]);

  if (!mode_->text) {
    frame.width = mode_->width;
    frame.height = mode_->height;
    const auto count = static_cast<std::ptrdiff_t>(frame.width) * frame.height;
    frame.pixels.assign(memory_.get(), memory_.get() + count);
    return;
  }

  frame.width = kTextColumns * kTextCellWidth;
  frame.height = kTextRows * kTextCellHeight;
  frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const TextCell cell = Cell(column, row);
      const auto glyph = Glyph8x16(cell.character);
      const std::uint8_t foreground = cell.attribute & 0x0F;
      const std::uint8_t background = (cell.attribute >> 4) & 0x07;  // bit 7 blinks
      const bool cursor_here = column == cursor_column_ && row == cursor_row_;
      for (int line = 0; line < kTextCellHeight; ++line) {
        std::uint8_t bits = glyph[static_cast<std::size_t>(line)];
        if (cursor_here && line >= kCursorFirstLine) bits = 0xFF;
        std::uint8_t* out = &frame.pixels[static_cast<std::size_t>(
            (row * kTextCellHeight + line) * frame.width + column * kTextCellWidth)];
        for (int x = 0; x < kTextCellWidth; ++x) {
          out[x] = (bits & (0x80 >> x)) ? foreground : background;
        }
      }
    }
  }
}

void ToRgb(const IndexedFrame& in, RgbFrame& out) {
  out.width = in.width;
  out.height = in.height;
  out.pixels.resize(in.pixels.size());
  std::transform(in.pixels.begin(), in.pixels.end(), out.pixels.begin(),
                 [&in](std::uint8_t index) { return in.palette[index]; });
}

bool RgbScreen::Update(const VideoAdapter& video) {
  if (video.change_count() == change_count_) return false;
  change_count_ = video.change_count();
  video.ScanOut(scan_);
  ToRgb(scan_, rgb_);
  return true;
}

}  // namespace platform
