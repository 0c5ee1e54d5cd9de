// The emulated VGA/VESA adapter: linear video memory, the mode in force, and a
// 256-register DAC of 6-bit colours. State is kept as the hardware holds it;
// the adapter alone scans it out into a frame for a host.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/code_pages.h"

namespace platform {

struct DacColor {  // each component 0..63
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const DacColor&, const DacColor&) = default;
};

struct VideoMode {
  std::uint16_t number = 0;  // BIOS/VBE mode number, bit 15 clear
  int width = 0;             // pixels; the text mode counts its 80×25 cells
  int height = 0;
  bool text = false;
};

// A text-mode cell as stored in video memory: character, then attribute.
struct TextCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
};

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// The visible picture as the adapter scans it out: one colour index a pixel
// and the DAC, widened to 0x00RRGGBB, as its palette. Every mode fills a VGA
// monitor at 4:3, whatever its pixel count.
struct IndexedFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint32_t, 256> palette{};
  friend bool operator==(const IndexedFrame&, const IndexedFrame&) = default;
};

// The same picture as RGB pixels, 0x00RRGGBB, for a host that shows true colour.
struct RgbFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Each index through the frame's palette: the one way from indices to RGB.
void ToRgb(const IndexedFrame& in, RgbFrame& out);

class VideoAdapter {
 public:
  static constexpr std::size_t kMemoryBytes = 1024 * 1024;

  VideoAdapter();  // powered on
  // Text mode 3, all memory cleared, the default palette, the cursor home,
  // code page 437.
  void PowerOn() {
    code_page_ = kDefaultCodePage;
    SetMode(0x03);
  }

  // The code page whose 8×8 face the adapter draws text in, as DOS's display
  // driver loads one. False, with nothing changed, for one the face lacks.
  bool LoadCodePage(int number);
  int code_page() const { return code_page_; }

  // Known modes: 03h text 80×25; 13h 320×200, 100h 640×400, 101h 640×480,
  // 103h 800×600, 105h 1024×768, all 8-bit linear with pitch = width.
  static const VideoMode* FindMode(std::uint16_t number);  // bit 15 ignored

  // Switches mode; clears memory unless bit 15 is set; loads the default
  // palette. False, with nothing changed, for a mode the adapter lacks.
  bool SetMode(std::uint16_t number);
  const VideoMode& mode() const { return *mode_; }

  // Raw video memory, bounds-checked: reads past the end give 0, writes are dropped.
  // Inline: the graphics library reads and writes a pixel at a time.
  std::uint8_t ReadMemory(std::size_t offset) const {
    return offset < kMemoryBytes ? memory_[offset] : std::uint8_t{0};
  }
  void WriteMemory(std::size_t offset, std::uint8_t value) {
    if (offset >= kMemoryBytes) return;
    memory_[offset] = value;
    Written(offset + 1);
    ++change_count_;
  }
  std::span<const std::uint8_t> memory() const { return {memory_.get(), kMemoryBytes}; }
  // Block moves for scrolling, clipped to video memory; overlapping ranges are fine.
  void CopyMemory(std::size_t target, std::size_t source, std::size_t count);
  void FillMemory(std::size_t offset, std::size_t count, std::uint8_t value);
  // `bytes` written from `offset` on, clipped to video memory.
  void WriteMemoryBlock(std::size_t offset, std::span<const std::uint8_t> bytes);

  // Pixels of the current graphics mode; off the screen: read 0, write nothing.
  // Inline: a picture is drawn one BIOS pixel write at a time.
  std::uint8_t Pixel(int x, int y) const {
    return OnScreen(x, y) ? memory_[PixelOffset(x, y)] : std::uint8_t{0};
  }
  void SetPixel(int x, int y, std::uint8_t color) {
    if (!OnScreen(x, y)) return;
    const std::size_t offset = PixelOffset(x, y);
    memory_[offset] = color;
    Written(offset + 1);
    ++change_count_;
  }

  // Text cells of mode 3 (stored at offset 0 of video memory, two bytes a cell).
  TextCell Cell(int column, int row) const;
  void SetCell(int column, int row, TextCell cell);
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  // Kept within 0..255 like the BIOS's byte-wide cursor; the text mode shows
  // it only while it lies on the 80×25 grid.
  void SetCursor(int column, int row);

  DacColor Dac(std::uint8_t index) const { return dac_[index]; }
  void SetDac(std::uint8_t index, DacColor color);  // components masked to 6 bits
  const std::array<DacColor, 256>& dac() const { return dac_; }
  void LoadDefaultPalette();
  static const std::array<DacColor, 256>& DefaultPalette();

  // Grows on every change of memory, DAC or mode, so a host redraws only then.
  std::uint64_t change_count() const { return change_count_; }
  // Grows on every mode set that clears video memory: what was on the screen is gone.
  std::uint64_t clear_count() const { return clear_count_; }

  // The visible image, the one scan-out every host takes: graphics modes as
  // their indices; the text mode drawn with the console's 8×16 font (640×400)
  // in attribute colours 0..15, the cursor included. The palette is the DAC,
  // its 6-bit values widened as v*255/63.
  void ScanOut(IndexedFrame& frame) const;

 private:
  bool OnScreen(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(pixel_width_) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(pixel_height_);
  }
  // Notes that memory below `end` may hold something other than 0.
  void Written(std::size_t end) { written_end_ = std::max(written_end_, end); }
  std::size_t PixelOffset(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(pixel_width_) +
           static_cast<std::size_t>(x);
  }

  struct Free {
    void operator()(std::uint8_t* memory) const { std::free(memory); }
  };
  std::unique_ptr<std::uint8_t[], Free> memory_;  // kMemoryBytes
  // Every byte from here on is 0: a clear has only the bytes below it to do,
  // and a program switches modes often while drawing into a fraction of memory.
  std::size_t written_end_ = 0;
  std::array<DacColor, 256> dac_{};
  const VideoMode* mode_ = nullptr;
  int code_page_ = kDefaultCodePage;
  // The graphics geometry, both 0 in the text mode so that one unsigned
  // comparison per axis rejects pixels there and off the screen.
  int pixel_width_ = 0;
  int pixel_height_ = 0;
  int cursor_column_ = 0;
  int cursor_row_ = 0;
  std::uint64_t change_count_ = 0;
  std::uint64_t clear_count_ = 0;
};

// The adapter's picture as RGB for a host that shows true colour, scanned out
// and converted again only when the adapter has changed since.
class RgbScreen {
 public:
  // True when the frame was redone.
  bool Update(const VideoAdapter& video);
  const RgbFrame& frame() const { return rgb_; }

 private:
  IndexedFrame scan_;
  RgbFrame rgb_;
  std::uint64_t change_count_ = UINT64_MAX;
};

// 6-bit DAC component to 8 bits, as a host shows it.
constexpr std::uint8_t WidenDac(std::uint8_t value) {
  return static_cast<std::uint8_t>((value & 63) * 255 / 63);
}

}  // namespace platform
