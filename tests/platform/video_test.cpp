// The emulated adapter on its own: modes, memory, pixels, DAC, scan-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/video_adapter.h"

namespace platform {
namespace {

// Drives the emulated adapter directly, with no machine or program around it, and reads the result
// back. State goes in through mode sets, pixel, cell, memory and DAC writes, and comes out as raw
// memory bytes, DAC entries, the change count or a scanned-out frame. ScanOut turns memory into
// palette indices plus a 0x00RRGGBB palette, and ToRgb or RgbScreen turns those into colours.
// Tests that need an adapter construct their own, so none relies on what another left behind. The
// graphics mode table is shared by the tests that must hold in several resolutions.
struct ModeCase {
  std::uint16_t number;
  int width;
  int height;
};

// Text mode 0x03 is left out because the loops over this table expect one byte per pixel, a pitch
// equal to the width and mode().text false.
constexpr ModeCase kGraphicsModes[] = {
    {0x13, 320, 200}, {0x100, 640, 400}, {0x101, 640, 480}, {0x103, 800, 600}, {0x105, 1024, 768},
};

// Copies the memory out, so that a snapshot taken before a step stays as it was while the adapter
// changes.
std::vector<std::uint8_t> Snapshot(const VideoAdapter& video) {
  return {video.memory().begin(), video.memory().end()};
}

// The cells are checked with ASSERT so that a wrong clear stops at the first bad cell instead of
// reporting the whole screen.
TEST(VideoAdapterTest, StartsInClearedTextModeWithDefaultPalette) {
  VideoAdapter video;
  EXPECT_EQ(video.mode().number, 0x03);
  EXPECT_TRUE(video.mode().text);
  EXPECT_EQ(video.memory().size(), VideoAdapter::kMemoryBytes);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const TextCell cell = video.Cell(column, row);
      ASSERT_EQ(cell.character, ' ');
      ASSERT_EQ(cell.attribute, 0x07);
    }
  }
  EXPECT_EQ(video.dac(), VideoAdapter::DefaultPalette());
}

// Samples the palette at the edges of its runs: 16 to 31 climb from black to white, then blocks of
// 24 hues begin at 32, 56, 80 and so on, up to 224. The hue moves from one pure colour to the next
// in steps of four entries, as in 32 blue, 36 magenta, 40 red. The ninth block ends at 247, and
// 248 onwards is black.
TEST(VideoAdapterTest, DefaultPaletteIsTheVgaOne) {
  struct Entry {
    int index;
    DacColor color;
  };
  const Entry entries[] = {
      {0, {0, 0, 0}},     {1, {0, 0, 42}},    {6, {42, 21, 0}},    {7, {42, 42, 42}},
      {8, {21, 21, 21}},  {9, {21, 21, 63}},  {14, {63, 63, 21}},  {15, {63, 63, 63}},
      {16, {0, 0, 0}},    {23, {24, 24, 24}}, {31, {63, 63, 63}},  {32, {0, 0, 63}},
      {36, {63, 0, 63}},  {40, {63, 0, 0}},   {44, {63, 63, 0}},   {48, {0, 63, 0}},
      {52, {0, 63, 63}},  {55, {0, 16, 63}},  {56, {31, 31, 63}},  {79, {31, 39, 63}},
      {80, {45, 45, 63}}, {104, {0, 0, 28}},  {128, {14, 14, 28}}, {152, {20, 20, 28}},
      {176, {0, 0, 16}},  {200, {8, 8, 16}},  {224, {11, 11, 16}}, {247, {11, 12, 16}},
      {248, {0, 0, 0}},   {255, {0, 0, 0}},
  };
  const auto& palette = VideoAdapter::DefaultPalette();
  for (const Entry& entry : entries) {
    const DacColor c = palette[static_cast<std::size_t>(entry.index)];
    EXPECT_EQ(c, entry.color) << "entry " << entry.index << " is " << int{c.red} << ","
                              << int{c.green} << "," << int{c.blue};
  }
  // The samples leave most entries unseen, so this pass at least holds all of them to the six-bit
  // range of a DAC component.
  for (const DacColor& c : palette) {
    EXPECT_LE(c.red, 63);
    EXPECT_LE(c.green, 63);
    EXPECT_LE(c.blue, 63);
  }
}

// Dirties the first and last byte, a DAC entry and the cursor before each switch, so that every
// reset checked below has something to undo.
TEST(VideoAdapterTest, ModeSetClearsResetsAndReloadsPalette) {
  VideoAdapter video;
  for (const ModeCase& m : kGraphicsModes) {
    SCOPED_TRACE(m.number);
    video.WriteMemory(0, 9);
    video.WriteMemory(VideoAdapter::kMemoryBytes - 1, 9);
    video.SetDac(3, DacColor{1, 2, 3});
    video.SetCursor(4, 5);
    ASSERT_TRUE(video.SetMode(m.number));
    EXPECT_EQ(video.mode().number, m.number);
    EXPECT_EQ(video.mode().width, m.width);
    EXPECT_EQ(video.mode().height, m.height);
    EXPECT_FALSE(video.mode().text);
    // The whole memory must be 0, not just the visible part: mode 0x13 shows 64000 bytes, yet the
    // byte written at the very end has to go too.
    EXPECT_EQ(Snapshot(video), std::vector<std::uint8_t>(VideoAdapter::kMemoryBytes, 0));
    EXPECT_EQ(video.dac(), VideoAdapter::DefaultPalette());
    EXPECT_EQ(video.cursor_column(), 0);
    EXPECT_EQ(video.cursor_row(), 0);
  }
  // In text mode byte 1 is the attribute of the top left cell. A text clear must therefore write
  // blanks of ' ' and 0x07, where a graphics clear writes zeros.
  video.WriteMemory(1, 0x4E);
  ASSERT_TRUE(video.SetMode(0x03));
  EXPECT_EQ(video.Cell(0, 0).character, ' ');
  EXPECT_EQ(video.Cell(0, 0).attribute, 0x07);
}

// A clear does only the memory written since the last one: whatever wrote
// last and highest, through a switch that kept memory, the next clear leaves
// every byte 0.
TEST(VideoAdapterTest, ClearReachesTheHighestByteEachWayOfWritingLeft) {
  constexpr std::size_t kLast = VideoAdapter::kMemoryBytes - 1;
  struct Writer {
    const char* name;
    void (*write)(VideoAdapter&);
  };
  const Writer writers[] = {
      {"pixel", [](VideoAdapter& v) { v.SetPixel(1023, 767, 5); }},
      {"byte", [](VideoAdapter& v) { v.WriteMemory(kLast, 5); }},
      {"fill", [](VideoAdapter& v) { v.FillMemory(kLast - 10, 100, 5); }},
      {"copy",
       [](VideoAdapter& v) {
         // Gives the copy a non-zero source. The byte that counts is the one CopyMemory then
         // leaves at kLast.
         v.WriteMemory(0, 5);
         v.CopyMemory(kLast, 0, 1);
       }},
      {"cell after a kept switch",
       [](VideoAdapter& v) {
         // The high byte is written before a switch that keeps memory, and the cell after it lies
         // at the very start. An adapter that forgot its highest written byte at the kept switch
         // would clear too little later.
         v.FillMemory(kLast / 2, 1, 5);
         v.SetMode(0x8003);
         v.SetCell(0, 0, TextCell{'x', 0x1F});
       }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    VideoAdapter video;
    ASSERT_TRUE(video.SetMode(0x13));
    ASSERT_TRUE(video.SetMode(0x105));  // a clear with nothing written since the last
    writer.write(video);
    // Proves that the writer left at least one non-zero byte; without it the check after the next
    // mode set could pass with nothing to clear.
    ASSERT_NE(std::count(video.memory().begin(), video.memory().end(), 0),
              static_cast<std::ptrdiff_t>(VideoAdapter::kMemoryBytes));
    ASSERT_TRUE(video.SetMode(0x101));
    EXPECT_EQ(Snapshot(video), std::vector<std::uint8_t>(VideoAdapter::kMemoryBytes, 0));
  }
}

// The pixel is read back by its offset, 20 * 640 + 10 = 12810, because the new mode has another
// pitch. With 1024 bytes a row the same byte is now the pixel at (522, 12). The reported mode
// number has bit 15 stripped.
TEST(VideoAdapterTest, BitFifteenKeepsMemory) {
  VideoAdapter video;
  ASSERT_TRUE(video.SetMode(0x101));
  video.SetPixel(10, 20, 77);
  video.SetDac(77, DacColor{1, 2, 3});
  ASSERT_TRUE(video.SetMode(0x8105));
  EXPECT_EQ(video.mode().number, 0x105);
  EXPECT_EQ(video.ReadMemory(20 * 640 + 10), 77);
  EXPECT_EQ(video.Dac(77), VideoAdapter::DefaultPalette()[77]);  // the palette still reloads
}

TEST(VideoAdapterTest, UnknownModeChangesNothing) {
  VideoAdapter video;
  ASSERT_TRUE(video.SetMode(0x101));
  video.SetPixel(1, 1, 5);
  video.SetDac(5, DacColor{10, 20, 30});
  video.SetCursor(3, 4);
  const auto memory = Snapshot(video);
  const auto dac = video.dac();
  const std::uint64_t changes = video.change_count();
  // 0x8107 is the unknown mode 0x107 with the keep-memory bit set, which must not make it
  // acceptable. A refused switch may not even raise the change count.
  for (std::uint16_t number : {0x00, 0x12, 0x102, 0x107, 0x8107, 0xFFFF}) {
    EXPECT_FALSE(video.SetMode(number)) << number;
    EXPECT_EQ(VideoAdapter::FindMode(number), nullptr) << number;
  }
  EXPECT_EQ(video.mode().number, 0x101);
  EXPECT_EQ(Snapshot(video), memory);
  EXPECT_EQ(video.dac(), dac);
  EXPECT_EQ(video.cursor_column(), 3);
  EXPECT_EQ(video.change_count(), changes);
}

TEST(VideoAdapterTest, PixelsClipToTheModesScreen) {
  VideoAdapter video;
  for (const ModeCase& m : kGraphicsModes) {
    SCOPED_TRACE(m.number);
    ASSERT_TRUE(video.SetMode(m.number));
    video.SetPixel(0, 0, 1);
    video.SetPixel(m.width - 1, 0, 2);
    video.SetPixel(0, m.height - 1, 3);
    video.SetPixel(m.width - 1, m.height - 1, 4);
    EXPECT_EQ(video.ReadMemory(0), 1);
    EXPECT_EQ(video.ReadMemory(static_cast<std::size_t>(m.width - 1)), 2);  // pitch = width
    EXPECT_EQ(video.ReadMemory(static_cast<std::size_t>((m.height - 1) * m.width)), 3);
    EXPECT_EQ(video.Pixel(m.width - 1, m.height - 1), 4);
    // With the pitch equal to the width, a missing clip would not fall outside memory but hit
    // another row: in mode 0x13 (320, 0) would land on (0, 1). Comparing the whole memory catches
    // such a stray write wherever it goes.
    const auto memory = Snapshot(video);
    const int off_screen[][2] = {
        {-1, 0},     {0, -1},     {m.width, 0}, {0, m.height}, {m.width, m.height},
        {100000, 5}, {5, -100000}};
    for (const auto& p : off_screen) {
      video.SetPixel(p[0], p[1], 9);
      EXPECT_EQ(video.Pixel(p[0], p[1]), 0) << p[0] << "," << p[1];
    }
    EXPECT_EQ(Snapshot(video), memory);
  }
}

// Offsets 0 and 1 hold the character and attribute of the first cell, so a pixel write let through
// here would corrupt text.
TEST(VideoAdapterTest, PixelsDoNothingInTextMode) {
  VideoAdapter video;
  const auto memory = Snapshot(video);
  video.SetPixel(0, 0, 9);
  video.SetPixel(1, 0, 9);
  EXPECT_EQ(Snapshot(video), memory);
  EXPECT_EQ(video.Pixel(0, 0), 0);
}

TEST(VideoAdapterTest, MemoryAccessIsBoundsChecked) {
  VideoAdapter video;
  video.WriteMemory(VideoAdapter::kMemoryBytes - 1, 0xAB);
  EXPECT_EQ(video.ReadMemory(VideoAdapter::kMemoryBytes - 1), 0xAB);
  video.WriteMemory(VideoAdapter::kMemoryBytes, 1);
  // The largest size_t value: a bounds check that added to the offset before comparing would wrap
  // round and accept it.
  video.WriteMemory(static_cast<std::size_t>(-1), 1);
  video.CopyMemory(VideoAdapter::kMemoryBytes - 4, 0, 100);  // clipped to the last 4 bytes
  // The four bytes that fit come from the start of the blank text screen, ' ', 0x07, ' ', 0x07.
  // The copy thus also replaces the 0xAB written above.
  EXPECT_EQ(video.ReadMemory(VideoAdapter::kMemoryBytes - 4), ' ');
  EXPECT_EQ(video.ReadMemory(VideoAdapter::kMemoryBytes - 3), 0x07);
  video.FillMemory(VideoAdapter::kMemoryBytes - 2, 100, 0xEE);
  EXPECT_EQ(video.ReadMemory(VideoAdapter::kMemoryBytes - 1), 0xEE);
  // A read beyond the end gives 0 rather than touching memory.
  EXPECT_EQ(video.ReadMemory(VideoAdapter::kMemoryBytes), 0);
  EXPECT_EQ(video.memory().size(), VideoAdapter::kMemoryBytes);
}

TEST(VideoAdapterTest, OverlappingCopiesMoveAsMemmoveDoes) {
  struct CopyCase {
    std::size_t target;
    std::size_t source;
    std::size_t count;
  };
  constexpr std::size_t kBand = 800 * 16;  // one text row of 800x600
  const std::vector<CopyCase> cases = {
      {0, kBand, kBand * 36},                // the teletype's scroll in 800x600
      {0, 160, 160 * 24},                    // the text mode's scroll
      {100, 100 + 161, 5000},                // a distance that does not divide the count
      {7, 7 + 159, 3000},                    // under a row apart
      {10, 11, 1000},                        // one byte apart
      {kBand, 0, kBand * 3},                 // moving up the memory
      {0, 50000, 100},                       // apart
      {0, 200, VideoAdapter::kMemoryBytes},  // clipped at the end of memory
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " <- " + std::to_string(c.source));
    VideoAdapter video;
    video.SetMode(0x103);
    std::vector<std::uint8_t> want(VideoAdapter::kMemoryBytes);
    for (std::size_t i = 0; i < want.size(); ++i) {
      // The i / 251 term breaks the pattern's period. With i * 7 alone the bytes would repeat
      // every 256, and a copy from 256 bytes off would look right.
      want[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
      video.WriteMemory(i, want[i]);
    }
    // memmove knows no bounds, so the expected copy is clipped here to what fits after both target
    // and source. The last case comes to kMemoryBytes - 200 bytes.
    const std::size_t count = std::min({c.count, want.size() - c.target, want.size() - c.source});
    std::memmove(want.data() + c.target, want.data() + c.source, count);
    video.CopyMemory(c.target, c.source, c.count);
    EXPECT_TRUE(Snapshot(video) == want);
  }
}

// Masked, not clamped: 0x40 has none of its low six bits set and becomes 0, where clamping would
// give 63.
TEST(VideoAdapterTest, DacComponentsAreMaskedToSixBits) {
  VideoAdapter video;
  video.SetDac(200, DacColor{0xFF, 0x40, 0x3F});
  EXPECT_EQ(video.Dac(200), (DacColor{63, 0, 63}));
}

TEST(VideoAdapterTest, ChangeCounterGrowsOnEveryChange) {
  VideoAdapter video;
  ASSERT_TRUE(video.SetMode(0x13));
  std::uint64_t last = video.change_count();
  // Moves the baseline on at each call, so each expectation covers just the step before it.
  auto grew = [&] {
    const bool result = video.change_count() > last;
    last = video.change_count();
    return result;
  };
  video.SetPixel(1, 1, 1);
  EXPECT_TRUE(grew());
  video.WriteMemory(5, 1);
  EXPECT_TRUE(grew());
  video.SetDac(1, DacColor{1, 1, 1});
  EXPECT_TRUE(grew());
  video.LoadDefaultPalette();
  EXPECT_TRUE(grew());
  ASSERT_TRUE(video.SetMode(0x8013));
  EXPECT_TRUE(grew());
  video.SetCursor(2, 2);
  EXPECT_TRUE(grew());
}

// Text scans out at 80 columns of 8 dots by 25 rows of 16. One frame is reused throughout, so
// ScanOut must resize it both down, to 320x200, and up again.
TEST(VideoAdapterTest, ScanOutSizes) {
  VideoAdapter video;
  IndexedFrame frame;
  video.ScanOut(frame);
  EXPECT_EQ(frame.width, 640);
  EXPECT_EQ(frame.height, 400);
  EXPECT_EQ(frame.pixels.size(), 640u * 400u);
  for (const ModeCase& m : kGraphicsModes) {
    ASSERT_TRUE(video.SetMode(m.number));
    video.ScanOut(frame);
    EXPECT_EQ(frame.width, m.width);
    EXPECT_EQ(frame.height, m.height);
    EXPECT_EQ(frame.pixels.size(), static_cast<std::size_t>(m.width * m.height));
  }
}

TEST(VideoAdapterTest, ScanOutGivesIndicesAndTheDacThatToRgbApplies) {
  VideoAdapter video;
  ASSERT_TRUE(video.SetMode(0x101));
  video.SetPixel(639, 479, 200);
  video.SetDac(200, DacColor{63, 0, 32});
  IndexedFrame frame;
  video.ScanOut(frame);
  EXPECT_EQ(frame.pixels[479 * 640 + 639], 200);
  EXPECT_EQ(frame.palette[200], 0xFF0081u);  // 32 widens to 32*255/63 = 129
  RgbFrame rgb;
  ToRgb(frame, rgb);
  EXPECT_EQ(rgb.width, 640);
  EXPECT_EQ(rgb.height, 480);
  EXPECT_EQ(rgb.pixels[479 * 640 + 639], 0xFF0081u);
  EXPECT_EQ(rgb.pixels[0], 0x000000u);
  video.SetDac(0, DacColor{0, 63, 0});  // a DAC change recolours what is already drawn
  // A frame carries the palette of its scan, so it has to be scanned again before ToRgb can show
  // the new DAC colour.
  video.ScanOut(frame);
  ToRgb(frame, rgb);
  EXPECT_EQ(rgb.pixels[0], 0x00FF00u);
}

TEST(VideoAdapterTest, RgbScreenRedoesTheFrameOnlyAfterAChange) {
  VideoAdapter video;
  ASSERT_TRUE(video.SetMode(0x13));
  RgbScreen screen;
  EXPECT_TRUE(screen.Update(video));
  EXPECT_FALSE(screen.Update(video));
  // Changes no memory byte, yet the frame must be redone, as pixel 0 has index 0 and turns white.
  video.SetDac(0, DacColor{63, 63, 63});
  EXPECT_TRUE(screen.Update(video));
  EXPECT_EQ(screen.frame().width, 320);
  EXPECT_EQ(screen.frame().pixels[0], 0xFFFFFFu);
}

// The value is v * 255 / 63 rounded down, so 42 gives 170 and 63 reaches 255. A plain shift left
// by two would stop at 252.
TEST(VideoAdapterTest, WidenDacSpansTheFullRange) {
  EXPECT_EQ(WidenDac(0), 0);
  EXPECT_EQ(WidenDac(42), 170);
  EXPECT_EQ(WidenDac(21), 85);
  EXPECT_EQ(WidenDac(63), 255);
}

TEST(VideoAdapterTest, ScanOutDrawsTextCellsAndTheCursor) {
  VideoAdapter video;
  video.SetCell(1, 0, TextCell{'A', 0x9E});  // yellow on blue; bit 7 does not brighten
  video.SetCursor(1, 0);
  IndexedFrame frame;
  video.ScanOut(frame);
  EXPECT_EQ(frame.palette[0x0E], 0xFFFF55u);
  EXPECT_EQ(frame.palette[0x01], 0x0000AAu);
  const auto glyph = Glyph8x16('A');
  for (int line = 0; line < 16; ++line) {
    for (int x = 0; x < 8; ++x) {
      const bool set = line >= 14 || (glyph[static_cast<std::size_t>(line)] & (0x80 >> x)) != 0;
      ASSERT_EQ(frame.pixels[static_cast<std::size_t>(line * 640 + 8 + x)], set ? 0x0E : 0x01)
          << "line " << line << " x " << x;
    }
  }
  // A blank cell without the cursor: light grey space on black, nothing underlined.
  EXPECT_EQ(frame.pixels[15 * 640 + 0], 0);
  video.SetCursor(0, 0);
  video.ScanOut(frame);
  EXPECT_EQ(frame.pixels[15 * 640 + 0], 0x07);
  EXPECT_EQ(frame.pixels[13 * 640 + 0], 0);
}

}  // namespace
}  // namespace platform
