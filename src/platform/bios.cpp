// The video BIOS of the emulated adapter (interrupt 10h). Each service only
// programs the adapter and writes back the registers the real one returns.
#include "bios.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fonts.h"
#include "machine.h"

namespace platform {
namespace {

constexpr std::uint8_t kVideoInterrupt = 0x10;
constexpr std::uint16_t kVbeSuccess = 0x004F;
constexpr std::uint16_t kVbeFailed = 0x014F;
constexpr std::uint8_t kBlankAttribute = 0x07;
constexpr int kGlyphWidth = 8;

TextGrid GridOf(const VideoMode& mode) {
  if (mode.text) return TextGrid{};
  const int glyph_height = mode.height <= 200 ? 8 : 16;
  return TextGrid{mode.width / kGlyphWidth, mode.height / glyph_height, glyph_height};
}

void ReportMode(std::uint16_t mode, bool ok) {
  if (Observer* observer = Pc().observer) observer->OnBiosMode(mode, ok);
}

// Moves every text row up by one and blanks the last: attribute 07h in the
// text mode, colour 0 in a graphics mode. Pixel lines below the grid (600
// lines hold 37 rows of 16) stay as they are.
void ScrollUp(VideoAdapter& video, const TextGrid& grid) {
  if (grid.glyph_height == 0) {
    const std::size_t row_bytes = kTextColumns * 2;
    video.CopyMemory(0, row_bytes, row_bytes * (kTextRows - 1));
    for (int column = 0; column < kTextColumns; ++column) {
      video.SetCell(column, kTextRows - 1, TextCell{' ', kBlankAttribute});
    }
    return;
  }
  const std::size_t band_bytes =
      static_cast<std::size_t>(video.mode().width) * static_cast<std::size_t>(grid.glyph_height);
  const std::size_t grid_bytes = band_bytes * static_cast<std::size_t>(grid.rows);
  video.CopyMemory(0, band_bytes, grid_bytes - band_bytes);
  video.FillMemory(grid_bytes - band_bytes, band_bytes, 0);
}

// Set glyph pixels in the foreground colour, the others in colour 0.
void DrawGlyph(VideoAdapter& video, const TextGrid& grid, int column, int row,
               std::uint8_t character, std::uint8_t foreground) {
  const int left = column * kGlyphWidth;
  const int top = row * grid.glyph_height;
  for (int line = 0; line < grid.glyph_height; ++line) {
    const std::uint8_t bits =
        grid.glyph_height == 8
            ? Glyph8x8(character, video.code_page())[static_cast<std::size_t>(line)]
            : Glyph8x16(character)[static_cast<std::size_t>(line)];
    for (int x = 0; x < kGlyphWidth; ++x) {
      video.SetPixel(left + x, top + line, (bits & (0x80 >> x)) ? foreground : 0);
    }
  }
}

// Kept out of line so that the pixel write above it stays a short call.
[[gnu::noinline]] void VideoService(Registers& registers) {
  Machine& machine = Pc();
  VideoAdapter& video = machine.video;
  switch (registers.ah()) {
    case 0x00: {
      // AL bit 7 asks to keep the display memory, like bit 15 of a VBE mode.
      const std::uint16_t mode = registers.al() & 0x7F;
      const bool keep = (registers.al() & 0x80) != 0;
      const bool ok = video.SetMode(static_cast<std::uint16_t>(mode | (keep ? 0x8000 : 0)));
      ReportMode(mode, ok);
      break;
    }
    case 0x02:
      // One display page is all the adapter has.
      if (registers.bh() == 0) video.SetCursor(registers.dl(), registers.dh());
      break;
    case 0x03: {
      const bool page_zero = registers.bh() == 0;
      registers.set_dh(static_cast<std::uint8_t>(page_zero ? video.cursor_row() : 0));
      registers.set_dl(static_cast<std::uint8_t>(page_zero ? video.cursor_column() : 0));
      registers.cx = 0x0607;  // the underline cursor's start and end lines, in CGA terms
      break;
    }
    case 0x0D:
      registers.set_al(video.Pixel(registers.cx, registers.dx));
      break;
    case 0x0E:
      // Function 0Eh keeps a text cell's attribute; BL colours a graphics glyph.
      TeletypeOutput(video, GridOf(video.mode()), registers.al(),
                     video.mode().text ? std::nullopt : std::optional(registers.bl()));
      break;
    case 0x10:
      if (registers.al() == 0x10) {
        // The DAC's index port is one byte wide: BL of BX selects the register.
        const std::uint8_t index = registers.bl();
        video.SetDac(index, DacColor{registers.dh(), registers.ch(), registers.cl()});
        if (machine.observer) machine.observer->OnDacLoad(index, video.Dac(index));
      }
      break;
    case 0x4F:
      if (registers.al() == 0x02) {
        // Bit 14 asks for the linear frame buffer, which every mode here is.
        const std::uint16_t request = registers.bx & 0xBFFF;
        const bool ok = video.SetMode(request);
        registers.ax = ok ? kVbeSuccess : kVbeFailed;
        ReportMode(request & 0x7FFF, ok);
      }
      break;
    default:
      break;  // a service this BIOS lacks leaves everything alone
  }
}

}  // namespace

void TeletypeOutput(VideoAdapter& video, const TextGrid& grid, std::uint8_t character,
                    std::optional<std::uint8_t> color) {
  int column = std::min(video.cursor_column(), grid.columns - 1);
  int row = std::min(video.cursor_row(), grid.rows - 1);
  switch (character) {
    case '\r':
      column = 0;
      break;
    case '\n':
      ++row;
      break;
    case '\b':
      if (column > 0) --column;
      break;
    case '\a':
      break;  // the bell sounds; the screen stays as it is
    default:
      if (grid.glyph_height == 0) {
        const std::uint8_t attribute = color.value_or(video.Cell(column, row).attribute);
        video.SetCell(column, row, TextCell{character, attribute});
      } else {
        DrawGlyph(video, grid, column, row, character, color.value_or(0));
      }
      if (++column == grid.columns) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row == grid.rows) {
    ScrollUp(video, grid);
    row = grid.rows - 1;
  }
  video.SetCursor(column, row);
}

bool SelectCodePage(int number) {
  Machine& machine = Pc();
  const int before = machine.video.code_page();
  if (!machine.video.LoadCodePage(number)) return false;
  if (number != before && machine.observer) machine.observer->OnCodePage(number);
  return true;
}

int ScreenHeight() {
  return Pc().video.mode().height;
}

void CallInterrupt(std::uint8_t number, Registers& registers) {
  if (number != kVideoInterrupt) return;
  // Write pixel, apart from the rest: a picture costs one call per pixel.
  // AX is read whole because a byte read of a freshly stored word stalls.
  const std::uint16_t ax = registers.ax;
  if ((ax & 0xFF00) == 0x0C00) {
    // Page 0 whatever BH holds: the 256-colour modes have a single page.
    Machine& machine = Pc();
    machine.video.SetPixel(registers.cx, registers.dx, static_cast<std::uint8_t>(ax));
    CountBusyWork(machine);
    return;
  }
  VideoService(registers);
}

void WritePixelRun(int x, int y, int count, std::uint8_t color) {
  Machine& machine = Pc();
  CountBusyWork(machine);  // a unit of work, as one pixel write is: a row takes microseconds
  VideoAdapter& video = machine.video;
  const VideoMode& mode = video.mode();
  if (mode.text || y < 0 || y >= mode.height || count <= 0) return;
  // In 64 bits: x + count may pass the range of int.
  const std::int64_t first = std::max(x, 0);
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{x} + count, mode.width);
  if (first >= end) return;
  // Every mode here is linear with pitch = width.
  video.FillMemory(static_cast<std::size_t>(std::int64_t{y} * mode.width + first),
                   static_cast<std::size_t>(end - first), color);
}

}  // namespace platform
