// The video BIOS services of interrupt 10h on a running machine: what each
// does to the adapter and which registers it hands back changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/fonts.h"
#include "support/rig.h"

namespace platform {
namespace {

// Distinct values in every field, so that a service touching one it should
// leave alone shows.
Registers Filled(std::uint16_t ax) {
  Registers r;
  r.ax = ax;
  r.bx = 0x1B1B;
  r.cx = 0x1C1C;
  r.dx = 0x1D1D;
  r.bp = 0x1E1E;
  r.si = 0x1F1F;
  r.di = 0x2020;
  r.ds = 0x2121;
  r.es = 0x2222;
  r.flags = 0x0202;
  return r;
}

// Puts the registers in an array so that one comparison covers them all. A field added to
// Registers has to be added here and in Filled, or changes to it go unseen.
std::array<std::uint16_t, 10> Fields(const Registers& r) {
  return {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, r.flags};
}

// A copy, so it keeps the old contents while the adapter goes on changing.
std::vector<std::uint8_t> Snapshot(const VideoAdapter& video) {
  return {video.memory().begin(), video.memory().end()};
}

// Calls the service and checks that it changed no register but AX.
std::uint16_t CallKeepingAllButAx(Registers r) {
  const Registers before = r;
  CallInterrupt(0x10, r);
  // AX is taken from the result, so it always matches here; it is returned for the caller to
  // judge.
  Registers expected = before;
  expected.ax = r.ax;
  EXPECT_EQ(Fields(r), Fields(expected));
  return r.ax;
}

void SetVbeMode(std::uint16_t mode) {
  Registers r = Filled(0x4F02);
  r.bx = mode;
  CallInterrupt(0x10, r);
  // A failed ASSERT leaves only this helper, and the calling test goes on. It also needs the
  // helper to return void.
  ASSERT_EQ(r.ax, 0x004F) << std::hex << mode;
}

void PutPixel(int x, int y, std::uint8_t color) {
  Registers r = Filled(0x0C00 | color);
  // The position is cut to 16 bits, so -1 arrives as 0xFFFF, which is off every screen.
  r.cx = static_cast<std::uint16_t>(x);
  r.dx = static_cast<std::uint16_t>(y);
  CallInterrupt(0x10, r);
}

void Teletype(char c, std::uint8_t color = 7) {
  // Without the cast to unsigned, a character above 0x7F could be negative, and its sign bits
  // would spoil the 0x0E in AH.
  Registers r = Filled(0x0E00 | static_cast<std::uint8_t>(c));
  r.set_bl(color);
  const Registers before = r;
  CallInterrupt(0x10, r);
  // The service moves the cursor inside the adapter but must hand back every register as it came,
  // so each teletype call in this file checks that too.
  EXPECT_EQ(Fields(r), Fields(before));
}

void SetCursor(int column, int row) {
  Registers r = Filled(0x0200);
  // Filled leaves 0x1B in BH, a page the adapter lacks, and the call would then be ignored.
  r.set_bh(0);
  r.set_dl(static_cast<std::uint8_t>(column));
  r.set_dh(static_cast<std::uint8_t>(row));
  CallInterrupt(0x10, r);
}

// Columns are the width over 8 and rows the height over the glyph height, rounded down: 600 / 16
// gives 37 rows and leaves 8 lines that belong to no cell.
struct ModeCase {
  std::uint16_t number;
  int width;
  int height;
  int columns;  // the teletype's grid
  int rows;
  int glyph_height;
};

constexpr ModeCase kGraphicsModes[] = {
    {0x13, 320, 200, 40, 25, 8},    {0x100, 640, 400, 80, 25, 16},   {0x101, 640, 480, 80, 30, 16},
    {0x103, 800, 600, 100, 37, 16}, {0x105, 1024, 768, 128, 48, 16},
};

// The fixture is built anew for each test, so each starts with an untouched machine and an empty
// log.
class BiosTest : public ::testing::Test {
 protected:
  VideoAdapter& video() { return rig.machine->video; }
  testing_rig::Rig rig;
};

TEST_F(BiosTest, VbeModeSetClearsAndReportsSuccess) {
  rig.Run([&] {
    for (const ModeCase& m : kGraphicsModes) {
      SCOPED_TRACE(m.number);
      // Soils the first and last byte of the coming screen and one colour, so that a mode set
      // which skipped the clearing or the palette would show.
      video().WriteMemory(0, 9);
      video().WriteMemory(static_cast<std::size_t>(m.width * m.height - 1), 9);
      video().SetDac(9, DacColor{1, 2, 3});
      Registers r = Filled(0x4F02);
      r.bx = m.number;
      EXPECT_EQ(CallKeepingAllButAx(r), 0x004F);
      EXPECT_EQ(video().mode().number, m.number);
      // Compares the adapter's whole memory, not just the part the mode displays.
      EXPECT_EQ(Snapshot(video()), std::vector<std::uint8_t>(VideoAdapter::kMemoryBytes, 0));
      EXPECT_EQ(video().dac(), VideoAdapter::DefaultPalette());
    }
  });
  const std::vector<std::string> expected = {"bios 13 ok", "bios 100 ok", "bios 101 ok",
                                             "bios 103 ok", "bios 105 ok"};
  // The last entry is the program's exit, so it is left out of the comparison.
  EXPECT_EQ(std::vector<std::string>(rig.log.events.begin(), rig.log.events.end() - 1), expected);
}

TEST_F(BiosTest, VbeBitFifteenKeepsMemory) {
  rig.Run([&] {
    SetVbeMode(0x101);
    PutPixel(7, 8, 42);
    // 0x8101 is mode 0x101 with bit 15 (0x8000) set.
    SetVbeMode(0x8101);
    EXPECT_EQ(video().Pixel(7, 8), 42);
    SetVbeMode(0xC101);  // the linear-frame-buffer bit as well
    EXPECT_EQ(video().Pixel(7, 8), 42);
    // Bit 14 without bit 15 does not keep the memory, so the pixel is wiped.
    SetVbeMode(0x4101);
    EXPECT_EQ(video().Pixel(7, 8), 0);
  });
}

TEST_F(BiosTest, RefusedModeLeavesTheDisplayAsItWas) {
  rig.Run([&] {
    SetVbeMode(0x101);
    PutPixel(1, 1, 5);
    // Moves colour 5 away from its default, since a refused mode that reset the palette could not
    // be noticed otherwise. The colour comes from Filled's marks in DH, CH and CL.
    Registers dac = Filled(0x1010);
    dac.bx = 5;
    CallInterrupt(0x10, dac);
    const auto memory = Snapshot(video());
    const auto palette = video().dac();
    const std::uint64_t changes = video().change_count();
    for (std::uint16_t mode : {0x0000, 0x0012, 0x0107, 0x8107, 0xFFFF}) {
      Registers r = Filled(0x4F02);
      r.bx = mode;
      // AL stays 4Fh for a known function, and AH = 1 reports that it failed.
      EXPECT_EQ(CallKeepingAllButAx(r), 0x014F) << std::hex << mode;
    }
    // Function 00h refuses a mode it lacks the same way, and changes no register.
    const Registers vga = Filled(0x0012);
    Registers r = vga;
    CallInterrupt(0x10, r);
    // Function 00h has no status to return, so the refusal shows only in the log.
    EXPECT_EQ(Fields(r), Fields(vga));
    EXPECT_EQ(video().mode().number, 0x101);
    EXPECT_EQ(Snapshot(video()), memory);
    EXPECT_EQ(video().dac(), palette);
    EXPECT_EQ(video().change_count(), changes);
  });
  // Entry 0 is the accepted mode 101h, entries 1 to 5 are the five VBE refusals in loop order, and
  // entry 6 is the function 00h call.
  EXPECT_EQ(rig.log.events[1], "bios 0 refused");
  EXPECT_EQ(rig.log.events[3], "bios 107 refused");
  EXPECT_EQ(rig.log.events[6], "bios 12 refused");
}

TEST_F(BiosTest, FunctionZeroRestoresTextMode) {
  rig.Run([&] {
    SetVbeMode(0x13);
    // In mode 13h this pixel is the first byte of video memory, which text mode reads as the
    // character of cell 0,0. Finding it there after the switch proves that the memory was kept.
    PutPixel(0, 0, 0x41);
    const Registers keep = Filled(0x0083);  // bit 7: keep the memory
    Registers r = keep;
    CallInterrupt(0x10, r);
    EXPECT_EQ(Fields(r), Fields(keep));
    EXPECT_TRUE(video().mode().text);
    EXPECT_EQ(video().Cell(0, 0).character, 0x41);
    r = Filled(0x0003);
    CallInterrupt(0x10, r);
    EXPECT_EQ(r.ax, 0x0003);
    // Without bit 7 the screen is cleared, and a cleared text cell is a space with attribute 0x07,
    // not a pair of zero bytes.
    EXPECT_EQ(video().Cell(0, 0).character, ' ');
    EXPECT_EQ(video().Cell(0, 0).attribute, 0x07);
  });
  // The call asked for 0x83; the log names the mode without the keep-memory bit.
  EXPECT_EQ(rig.log.events[1], "bios 3 ok");
}

TEST_F(BiosTest, PixelWritesClipAndUsePageZeroWhateverBhHolds) {
  rig.Run([&] {
    for (const ModeCase& m : kGraphicsModes) {
      SCOPED_TRACE(m.number);
      SetVbeMode(m.number);
      const int corners[][2] = {
          {0, 0}, {m.width - 1, 0}, {0, m.height - 1}, {m.width - 1, m.height - 1}};
      // Starts at 1 because the mode set left every pixel 0, and counts up so that each corner has
      // its own value.
      std::uint8_t color = 1;
      for (const auto& p : corners) {
        Registers r = Filled(0x0C00 | color);
        r.set_bh(0x7F);  // whatever page is asked for, there is only page 0
        r.cx = static_cast<std::uint16_t>(p[0]);
        r.dx = static_cast<std::uint16_t>(p[1]);
        const Registers before = r;
        CallInterrupt(0x10, r);
        EXPECT_EQ(Fields(r), Fields(before));  // BL, BH and the rest stay
        EXPECT_EQ(video().Pixel(p[0], p[1]), color);

        r = Filled(0x0D00);
        r.cx = static_cast<std::uint16_t>(p[0]);
        r.dx = static_cast<std::uint16_t>(p[1]);
        Registers expected = r;
        // Reading puts the colour in AL and leaves 0x0D in AH.
        expected.set_al(color);
        CallInterrupt(0x10, r);
        EXPECT_EQ(Fields(r), Fields(expected));  // only AL changes
        ++color;
      }
      const auto memory = Snapshot(video());
      // Each point is just past an edge or far beyond it. With one byte per pixel, an unchecked
      // write at x = 320 in mode 13h would land on x = 0 of the next row.
      const int outside[][2] = {{m.width, 0}, {0, m.height}, {m.width, m.height}, {0xFFFF, 0xFFFF}};
      for (const auto& p : outside) {
        PutPixel(p[0], p[1], 0xEE);
        // AL starts as 0xFF, so the zero expected below must have been put there by the service.
        Registers r = Filled(0x0DFF);
        r.cx = static_cast<std::uint16_t>(p[0]);
        r.dx = static_cast<std::uint16_t>(p[1]);
        CallInterrupt(0x10, r);
        EXPECT_EQ(r.ax, 0x0D00);
      }
      EXPECT_EQ(Snapshot(video()), memory);
    }
  });
}

TEST_F(BiosTest, PixelWritesInTextModeChangeNothing) {
  rig.Run([&] {
    const auto memory = Snapshot(video());
    // The first two bytes of text memory are the character and attribute of one cell, so a pixel
    // write that ignored the mode would alter them.
    PutPixel(0, 0, 0x41);
    PutPixel(1, 0, 0x41);
    EXPECT_EQ(Snapshot(video()), memory);
  });
}

// Takes the place of the rig's own log as the machine's observer and keeps each colour load in
// order, which shows how many loads a call caused as well as their values.
class DacObserver : public testing_rig::EventLog {
 public:
  void OnDacLoad(std::uint8_t index, DacColor color) override { loads.push_back({index, color}); }
  std::vector<std::pair<std::uint8_t, DacColor>> loads;
};

// A run may start left of the screen, pass its right edge, lie off it altogether, or have a count
// of zero or less.
struct RunCase {
  std::uint16_t mode;  // 3: the text mode, set through function 00h
  int x;
  int y;
  int count;
};

// Draws every case twice from a freshly set mode: first one BIOS call per pixel, as the reference,
// then a single WritePixelRun. Both must leave the same memory.
TEST_F(BiosTest, PixelRunLeavesWhatACallPerPixelLeaves) {
  const std::vector<RunCase> cases = {
      {0x13, 0, 0, 320},
      {0x13, 310, 5, 100},
      {0x13, -5, 199, 10},
      {0x13, 7, 200, 5},
      {0x13, 7, -1, 5},
      {0x13, 5, 5, 0},
      {0x13, 5, 5, -3},
      {0x13, 320, 5, 4},
      {0x101, 639, 479, 1},
      {0x103, 1, 300, 798},
      {0x105, 1000, 767, 100},
      {0x105, 3, 9, INT32_MAX},
      {0x105, INT32_MIN, 9, INT32_MAX},
      {0x03, 0, 0, 100},
  };
  auto set_mode = [](std::uint16_t mode) {
    // Text mode is reached through function 00h, which takes the mode from AL; the others go
    // through VBE, which takes it from BX.
    Registers r = Filled(mode == 3 ? 0x0003 : 0x4F02);
    r.bx = mode;
    CallInterrupt(0x10, r);
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + ": " + std::to_string(c.count) + " from " +
                 std::to_string(c.x) + "," + std::to_string(c.y));
    rig.Run([&] {
      set_mode(c.mode);
      // Read after the mode set, so that only the drawing can count as a change.
      std::uint64_t changes = video().change_count();
      // Past 2048 a call's 16-bit position is off every screen.
      const std::int64_t end = std::min<std::int64_t>(std::int64_t{c.x} + c.count, 2048);
      // The sum is made in 64 bits because 3 + INT32_MAX overflows an int. Pixels left of the
      // screen are skipped: a run of 10 from -5 ends before 5, so only 0 to 4 are drawn.
      for (std::int64_t x = std::max(c.x, 0); x < end; ++x)
        PutPixel(static_cast<int>(x), c.y, 0xA5);
      const bool drew = video().change_count() != changes;
      const auto want = Snapshot(video());

      set_mode(c.mode);
      changes = video().change_count();
      WritePixelRun(c.x, c.y, c.count, 0xA5);
      // A run that falls wholly outside, or is made in text mode, must not count as a change, just
      // as the single calls do not.
      EXPECT_EQ(video().change_count() != changes, drew) << "a host redraws exactly when it must";
      EXPECT_TRUE(Snapshot(video()) == want);
    });
  }
}

TEST_F(BiosTest, SetDacRegisterLoadsOneColourMaskedToSixBits) {
  DacObserver observer;
  // Set before the run, so that the load made inside it is seen.
  rig.machine->observer = &observer;
  rig.Run([&] {
    Registers r = Filled(0x1010);
    r.bx = 0x0021;
    // Six bits are kept: 0x7F & 0x3F is 63, and 0x40 & 0x3F is 0.
    r.set_dh(0x7F);  // red 63 after masking
    r.set_ch(10);
    r.set_cl(0x40);  // blue 0 after masking
    // DL carries no colour, so this mark must come back unchanged.
    r.set_dl(0x99);
    const Registers before = r;
    const std::uint64_t changes = video().change_count();
    CallInterrupt(0x10, r);
    EXPECT_EQ(Fields(r), Fields(before));  // DL and the rest stay
    EXPECT_EQ(video().Dac(0x21), (DacColor{63, 10, 0}));
    // The neighbouring entry keeps its default, so one call loads one colour.
    EXPECT_EQ(video().Dac(0x20), VideoAdapter::DefaultPalette()[0x20]);
    EXPECT_GT(video().change_count(), changes);
  });
  ASSERT_EQ(observer.loads.size(), 1u);
  EXPECT_EQ(observer.loads[0].first, 0x21);
  EXPECT_EQ(observer.loads[0].second, (DacColor{63, 10, 0}));
}

TEST_F(BiosTest, CursorServicesUsePageZero) {
  rig.Run([&] {
    SetCursor(12, 7);
    EXPECT_EQ(video().cursor_column(), 12);
    EXPECT_EQ(video().cursor_row(), 7);
    Registers other_page = Filled(0x0200);  // BH = 1Bh: a page the adapter lacks
    // DX still holds 0x1D1D, so a call that ignored the page would move the cursor off column 12.
    CallInterrupt(0x10, other_page);
    EXPECT_EQ(video().cursor_column(), 12);

    Registers r = Filled(0x0300);
    r.set_bh(0);
    Registers expected = r;
    expected.set_dh(7);
    expected.set_dl(12);
    expected.cx = 0x0607;
    CallInterrupt(0x10, r);
    EXPECT_EQ(Fields(r), Fields(expected));
  });
}

TEST_F(BiosTest, UnknownServicesAndOtherInterruptsChangeNothing) {
  rig.Run([&] {
    SetVbeMode(0x101);
    const auto memory = Snapshot(video());
    const auto palette = video().dac();
    const std::uint64_t changes = video().change_count();
    // The first six are functions or subfunctions of interrupt 10h that are not served. The last
    // four carry AX values of other interrupts, some of which would mean something to 10h, so the
    // interrupt number has to be checked first.
    const struct {
      std::uint8_t number;
      std::uint16_t ax;
    } calls[] = {
        {0x10, 0x4F01}, {0x10, 0x4F00}, {0x10, 0x1012}, {0x10, 0x1000}, {0x10, 0x5500},
        {0x10, 0xFF00}, {0x21, 0x0C05}, {0x16, 0x0000}, {0x13, 0x4F02}, {0x00, 0x1010},
    };
    for (const auto& call : calls) {
      const Registers before = Filled(call.ax);
      Registers r = before;
      CallInterrupt(call.number, r);
      EXPECT_EQ(Fields(r), Fields(before)) << std::hex << int{call.number} << " " << call.ax;
    }
    EXPECT_EQ(video().mode().number, 0x101);
    EXPECT_EQ(Snapshot(video()), memory);
    EXPECT_EQ(video().dac(), palette);
    EXPECT_EQ(video().change_count(), changes);
  });
}

TEST_F(BiosTest, TeletypeInTextModeKeepsAttributesAndScrolls) {
  rig.Run([&] {
    for (int column = 0; column < kTextColumns; ++column) {
      // Gives row 0 an attribute other than the usual 0x07, so a teletype that wrote its own would
      // show.
      video().SetCell(column, 0, TextCell{'.', 0x1E});
    }
    Teletype('H');
    Teletype('i');
    EXPECT_EQ(video().Cell(0, 0).character, 'H');
    EXPECT_EQ(video().Cell(0, 0).attribute, 0x1E);
    EXPECT_EQ(video().Cell(1, 0).character, 'i');
    EXPECT_EQ(video().cursor_column(), 2);
    Teletype('\b');  // moves left without erasing
    EXPECT_EQ(video().cursor_column(), 1);
    EXPECT_EQ(video().Cell(1, 0).character, 'i');
    Teletype('\a');
    // The bell makes no mark on the screen and leaves the cursor alone.
    EXPECT_EQ(video().cursor_column(), 1);
    Teletype('\r');
    Teletype('\b');  // nothing left of column 0
    EXPECT_EQ(video().cursor_column(), 0);
    Teletype('\n');
    EXPECT_EQ(video().cursor_row(), 1);
    EXPECT_EQ(video().cursor_column(), 0);

    // Wrap at the line end, then scroll from the last cell.
    SetCursor(79, 23);
    Teletype('W');
    EXPECT_EQ(video().cursor_column(), 0);
    // Row 24 is the last one, so moving onto it from row 23 does not scroll yet.
    EXPECT_EQ(video().cursor_row(), 24);
    SetCursor(79, 24);
    Teletype('Z');
    EXPECT_EQ(video().cursor_column(), 0);
    EXPECT_EQ(video().cursor_row(), 24);
    // 'Z' was written in row 24 and the scroll took it to row 23; the same scroll took 'W' from 23
    // to 22.
    EXPECT_EQ(video().Cell(79, 23).character, 'Z');
    EXPECT_EQ(video().Cell(79, 22).character, 'W');
    EXPECT_EQ(video().Cell(0, 0).character, ' ');  // row 1 moved up; row 0 is gone
    for (int column = 0; column < kTextColumns; ++column) {
      EXPECT_EQ(video().Cell(column, 24).character, ' ');
      // The row that scrolls in is blank with attribute 0x07, whatever the rows above it carry.
      EXPECT_EQ(video().Cell(column, 24).attribute, 0x07);
    }
    Teletype('\n');  // a line feed on the last row scrolls too
    EXPECT_EQ(video().Cell(79, 22).character, 'Z');
  });
}

// The pixels of one cell compared with the glyph: set pixels in `color`, the rest 0.
void ExpectGlyphAt(const VideoAdapter& video, const ModeCase& m, int column, int row,
                   std::uint8_t character, std::uint8_t color) {
  for (int line = 0; line < m.glyph_height; ++line) {
    // Only the 200-line mode uses the 8-line font; the others use the 16-line one.
    const std::uint8_t bits = m.glyph_height == 8
                                  ? Glyph8x8(character)[static_cast<std::size_t>(line)]
                                  : Glyph8x16(character)[static_cast<std::size_t>(line)];
    for (int x = 0; x < 8; ++x) {
      // The top bit is the leftmost pixel, so 0x80 >> x picks column x of the glyph.
      const std::uint8_t expected = (bits & (0x80 >> x)) ? color : 0;
      ASSERT_EQ(video.Pixel(column * 8 + x, row * m.glyph_height + line), expected)
          << "cell " << column << "," << row << " line " << line << " x " << x;
    }
  }
}

TEST_F(BiosTest, TeletypeInGraphicsModesDrawsGlyphCellsAndScrolls) {
  rig.Run([&] {
    for (const ModeCase& m : kGraphicsModes) {
      SCOPED_TRACE(m.number);
      SetVbeMode(m.number);
      // Fills the screen with a value that is neither 0 nor a text colour. That separates pixels
      // the teletype wrote as background, which become 0, from those it never touched.
      video().FillMemory(0, static_cast<std::size_t>(m.width * m.height), 0x33);

      Teletype('A', 12);
      ExpectGlyphAt(video(), m, 0, 0, 'A', 12);
      EXPECT_EQ(video().Pixel(8, 0), 0x33);  // the next cell is untouched
      EXPECT_EQ(video().cursor_column(), 1);

      // The last cell of the last row: the glyph lands there, the cursor wraps
      // and the screen scrolls one row of cells up.
      SetCursor(m.columns - 1, m.rows - 1);
      Teletype('B', 9);
      EXPECT_EQ(video().cursor_column(), 0);
      EXPECT_EQ(video().cursor_row(), m.rows - 1);
      // Drawn in the last row, then moved up by the scroll, so it is looked for one row higher.
      ExpectGlyphAt(video(), m, m.columns - 1, m.rows - 2, 'B', 9);
      const int grid_bottom = m.rows * m.glyph_height;
      // The row that came in must be cleared to 0 across the full width, so both edges are checked
      // on each of its lines.
      for (int y = grid_bottom - m.glyph_height; y < grid_bottom; ++y) {
        ASSERT_EQ(video().Pixel(0, y), 0) << y;
        ASSERT_EQ(video().Pixel(m.width - 1, y), 0) << y;
      }
      // Lines below the last full row of cells (600 lines hold 37 rows) stay.
      for (int y = grid_bottom; y < m.height; ++y) ASSERT_EQ(video().Pixel(0, y), 0x33) << y;
      // The first row went off the top; row 1's untouched pixels are now row 0's.
      EXPECT_EQ(video().Pixel(0, 0), 0x33);
    }
  });
}

}  // namespace
}  // namespace platform
