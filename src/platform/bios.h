// The software-interrupt call of the runtime and its register record, with the
// video BIOS (interrupt 10h) of the emulated adapter behind it; its teletype
// step serves the console's direct writes too.
#pragma once

#include <cstdint>
#include <optional>

#include "video_adapter.h"

namespace platform {

// AX..ES and the flags, as the runtime's register record lays them out. The
// byte halves of AX..DX are reached through the accessors.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

  std::uint8_t al() const { return Low(ax); }
  std::uint8_t ah() const { return High(ax); }
  std::uint8_t bl() const { return Low(bx); }
  std::uint8_t bh() const { return High(bx); }
  std::uint8_t cl() const { return Low(cx); }
  std::uint8_t ch() const { return High(cx); }
  std::uint8_t dl() const { return Low(dx); }
  std::uint8_t dh() const { return High(dx); }
  void set_al(std::uint8_t v) { SetLow(ax, v); }
  void set_ah(std::uint8_t v) { SetHigh(ax, v); }
  void set_bl(std::uint8_t v) { SetLow(bx, v); }
  void set_bh(std::uint8_t v) { SetHigh(bx, v); }
  void set_cl(std::uint8_t v) { SetLow(cx, v); }
  void set_ch(std::uint8_t v) { SetHigh(cx, v); }
  void set_dl(std::uint8_t v) { SetLow(dx, v); }
  void set_dh(std::uint8_t v) { SetHigh(dx, v); }

  static constexpr std::uint16_t kCarryFlag = 0x0001;

 private:
  static std::uint8_t Low(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
  static std::uint8_t High(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
  static void SetLow(std::uint16_t& r, std::uint8_t v) {
    r = static_cast<std::uint16_t>((r & 0xFF00) | v);
  }
  static void SetHigh(std::uint16_t& r, std::uint8_t v) {
    r = static_cast<std::uint16_t>((r & 0x00FF) | (v << 8));
  }
};

// Raises software interrupt `number` with the registers from the record and
// stores the registers as the service left them back into it. Interrupt 10h
// serves: 00h set mode, 02h set cursor, 03h read cursor, 0Ch write pixel,
// 0Dh read pixel, 0Eh teletype, 1010h set one DAC register, 4F02h VBE set
// mode. Each service changes only what the real one changes; other services
// and other interrupts change nothing.
void CallInterrupt(std::uint8_t number, Registers& registers);

// What `count` calls of write pixel (function 0Ch, colour `color`) from (x, y)
// rightwards leave on the screen, written as one block: pixels off the screen
// are dropped as the BIOS drops them. No register record is involved; for the
// host polls of long work it counts as one pixel write.
void WritePixelRun(int x, int y, int count, std::uint8_t color);

// A character grid for teletype output: the text mode's cells, or in a
// graphics mode 8-pixel-wide cells of the 8×8 font on 200 lines and of the
// 8×16 font above.
struct TextGrid {
  int columns = kTextColumns;
  int rows = kTextRows;
  int glyph_height = 0;  // 0 in the text mode
};

// One character of teletype output at the adapter's cursor on `grid`, as
// function 0Eh and the runtime's direct writes both put it: CR, LF and BS move
// the cursor, BEL leaves all as it is, any other character is written and the
// cursor moves on; past the last row the screen scrolls up by one. A written
// character takes `color`: in the text mode its cell's attribute (none keeps
// the attribute already in the cell), in a graphics mode the glyph's colour.
void TeletypeOutput(VideoAdapter& video, const TextGrid& grid, std::uint8_t character,
                    std::optional<std::uint8_t> color);

// Loads a national code page's 8×8 face into the adapter, as DOS's display
// driver does: text drawn from then on is in it. False for a code page the
// face lacks, with the one in use kept.
bool SelectCodePage(int number);

// The height in pixels of the mode the display is in (25 in the text mode).
int ScreenHeight();

}  // namespace platform
