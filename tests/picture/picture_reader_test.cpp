// The picture phase on a virtual machine: which files it takes, the mode it
// chooses, what ends up on the screen and in the DAC, the prompts and the
// ways it ends the program. Every file is built here as bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picture/picture_reader.h"
#include "picture/video_bios.h"
#include "platform/machine.h"
#include "show/graphics_startup.h"
#include "show/show_paths.h"
#include "show/show_sequence.h"
#include "support/bmp_builder.h"
#include "support/rig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 54-byte header and 256 table entries of 4 bytes come before the pixels: 54 + 1024 = 1078.
constexpr std::size_t kPixelStart = 1078;

// A BMP header and colour table, no pixels. Entry i is blue i, green 255 - i,
// red 7i, reserved 99, so entry 26 carries the component 26.
Bytes BmpHeader(std::int32_t width, std::int32_t height, std::uint16_t bits = 8) {
  // The casts keep the low eight bits, so red wraps from entry 37 on: 7 * 37 = 259 is stored as 3.
  // Entry 26 becomes blue 26, green 229, red 182.
  return testing_bmp::Header(width, height, bits, [](int i) {
    return testing_bmp::Entry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(7 * i), 99};
  });
}

// Pixel rows as stored, bottom row first, cut to `keep` bytes in all.
Bytes Bmp(std::int32_t width, std::int32_t height, std::size_t keep = SIZE_MAX) {
  Bytes bytes = BmpHeader(width, height);
  // The check on `keep` runs once per row, so the last row may overshoot and is trimmed below.
  // When `keep` is at most 1078 no row is built at all.
  for (std::int32_t row = 0; row < height && bytes.size() < keep; ++row) {
    for (std::int32_t x = 0; x < width; ++x)
      bytes.push_back(static_cast<std::uint8_t>(x * 7 + row * 13));
  }
  // The smaller of the two sizes means this only ever shortens: a `keep` beyond the picture adds
  // no zero bytes, and a small one such as 40 cuts into the header itself.
  bytes.resize(std::min(bytes.size(), keep));
  return bytes;
}

// Runs the phase over `file` as C:\CARDS\PIC.BMP.
void ShowFile(testing_rig::Rig& rig, const Bytes& file) {
  // The file has to be in place before the phase runs. The folder ends in a backslash because
  // folder and name are joined as they stand.
  rig.WriteFile("CARDS/PIC.BMP", file);
  rig.Run([] {
    show::PictureDir = "C:\\CARDS\\";
    show::PictureName = "PIC.BMP";
    picture::ShowPicture();
  });
}

// Picks the video BIOS calls out of the machine's log in the order they were made, so a test can
// compare the whole run of mode switches and not just the last one.
std::vector<std::string> BiosModes(const testing_rig::Rig& rig) {
  std::vector<std::string> modes;
  for (const std::string& event : rig.log.events) {
    if (event.rfind("bios ", 0) == 0) modes.push_back(event);
  }
  return modes;
}

// Covers only the visible area of the mode now set. Each comparison adds 1 or 0, so checking two
// colours against the screen size accounts for every pixel.
int CountPixels(const platform::VideoAdapter& video, std::uint8_t color) {
  int count = 0;
  for (int y = 0; y < video.mode().height; ++y) {
    for (int x = 0; x < video.mode().width; ++x) count += video.Pixel(x, y) == color;
  }
  return count;
}

// What drawing every pixel through the BIOS must show: each screen pixel
// takes the byte at its place in the file, 26 past the end; DAC from the table.
void ExpectDrawnFrom(const Bytes& file, const platform::VideoAdapter& video) {
  // The value 26 stands in for any missing byte, in the header and colour table as well as in the
  // pixels, so one rule predicts the result wherever the file is cut.
  auto byte = [&](std::size_t at) -> std::uint8_t { return at < file.size() ? file[at] : 26; };
  for (int i = 0; i < 256; ++i) {
    const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
    // Table entries hold blue, green, red, reserved, so red is at offset 2. The DAC takes six bits
    // per component: 255 becomes 63, and a missing byte becomes 26 >> 2 = 6.
    const platform::DacColor want{static_cast<std::uint8_t>(byte(at + 2) >> 2),
                                  static_cast<std::uint8_t>(byte(at + 1) >> 2),
                                  static_cast<std::uint8_t>(byte(at) >> 2)};
    // A failed ASSERT returns from this helper only, at the first wrong entry. The caller's loop
    // goes on to its next case.
    ASSERT_EQ(video.Dac(static_cast<std::uint8_t>(i)), want) << "DAC " << i;
  }
  // Only the low 16 bits of each size field count, low byte first and signed: 640 is stored as
  // 0x80, 0x02. The shift binds tighter than the `|`, so no brackets are needed.
  const auto width = static_cast<std::int16_t>(byte(18) | byte(19) << 8);
  const auto height = static_cast<std::int16_t>(byte(22) | byte(23) << 8);
  for (int y = 0; y < video.mode().height; ++y) {
    for (int x = 0; x < video.mode().width; ++x) {
      std::uint8_t want = 0;
      // Screen pixels beyond the picture must still be 0. A picture larger than the screen loses
      // its right side and its bottom lines, since it is placed from the top left.
      if (x < width && y < height) {
        // The file holds the bottom row first, so the top screen line comes from the last stored
        // row. In a 4x3 picture, y = 0 maps to row 2, whose pixels start at 1078 + 2 * 4 = 1086.
        const auto stored_row = static_cast<std::size_t>(height - 1 - y);
        want = byte(kPixelStart + stored_row * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x));
      }
      ASSERT_EQ(video.Pixel(x, y), want) << "pixel " << x << "," << y;
    }
  }
}

// `modes` is the full list of switches expected, in order, not only the final mode.
struct SizeCase {
  std::int32_t width;
  std::int32_t height;
  std::vector<std::string> modes;
};

// Each picture is a bare header, so whatever is drawn is colour 26.
TEST(PictureMode, SmallestModeThatHoldsThePictureThroughEverySmallerOne) {
  // Each list extends the one before it, because a larger picture passes through the smaller modes
  // on the way up. One dimension over the limit is enough: both 321x200 and 320x201 leave mode
  // 13h.
  const std::vector<std::string> to13 = {"bios 13 ok"};
  const std::vector<std::string> to101 = {"bios 13 ok", "bios 101 ok"};
  const std::vector<std::string> to103 = {"bios 13 ok", "bios 101 ok", "bios 103 ok"};
  const std::vector<std::string> to105 = {"bios 13 ok", "bios 101 ok", "bios 103 ok",
                                          "bios 105 ok"};
  const std::vector<SizeCase> cases = {
      {320, 200, to13},
      {1, 1, to13},
      {321, 200, to101},
      {320, 201, to101},
      {640, 480, to101},
      {641, 480, to103},
      {640, 481, to103},
      {700, 100, to103},
      {800, 600, to103},
      {801, 600, to105},
      {800, 601, to105},
      {1024, 768, to105},
      {32767, 32767, to105},
      // Read as 16-bit signed, none of these is larger than a threshold, and
      // none has anything to draw.
      {0, 100, to13},
      {100, 0, to13},
      {100, -480, to13},
      {640, -480, to101},
      {-1, -1, to13},
      {40000, 100, to13},  // 40000 reads as -25536
      {700, -5, to103},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    testing_rig::Rig rig;
    ShowFile(rig, BmpHeader(c.width, c.height));
    EXPECT_EQ(BiosModes(rig), c.modes);
    const platform::VideoAdapter& video = rig.machine->video;
    const int screen = video.mode().width * video.mode().height;
    // The same narrowing the reader applies to the size fields, so 40000 becomes -25536 here too
    // and takes the branch for nothing drawn.
    const auto width = static_cast<std::int16_t>(c.width);
    const auto height = static_cast<std::int16_t>(c.height);
    // A zero or negative size still switches modes by whichever dimension is large: 700x-5 reaches
    // 103h and leaves it blank.
    if (width <= 0 || height <= 0) {
      EXPECT_EQ(CountPixels(video, 0), screen) << "nothing drawn";
    } else {
      // The visible part is the picture clipped to the screen. For 700x100 in 800x600 that is
      // 70000 pixels of colour 26, leaving 410000 at 0; the two counts together rule out any third
      // colour.
      const int shown =
          std::min<int>(width, video.mode().width) * std::min<int>(height, video.mode().height);
      EXPECT_EQ(CountPixels(video, 26), shown);
      EXPECT_EQ(CountPixels(video, 0), screen - shown);
    }
    EXPECT_FALSE(picture::PictureFile.is_open());
  }
}

// `name` goes into the failure trace; `file` is the complete content written to the virtual disk.
struct DrawCase {
  const char* name;
  Bytes file;
};

TEST(PictureDraw, ScreenAndPaletteComeFromTheBytesByPosition) {
  Bytes odd_byte_29 = Bmp(4, 3);
  odd_byte_29[29] = 0x55;  // only the low byte of the bit count is looked at
  const std::vector<DrawCase> cases = {
      {"whole small picture", odd_byte_29},
      {"whole 640x480", Bmp(640, 480)},
      {"ends inside the colour table, in the middle of entry 25", Bmp(640, 480, 54 + 25 * 4 + 2)},
      {"ends inside the pixel rows", Bmp(640, 480, kPixelStart + 640 * 100 + 17)},
      {"claims 32767x32767 over a bare header", BmpHeader(32767, 32767)},
      {"wider than the screen, ends in row 5", Bmp(1500, 300, kPixelStart + 1500 * 5 + 3)},
      {"taller than the screen, ends in its visible part", Bmp(100, 2000, kPixelStart + 130050)},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_rig::Rig rig;
    ShowFile(rig, c.file);
    EXPECT_TRUE(picture::PictureOk);
    ExpectDrawnFrom(c.file, rig.machine->video);
    EXPECT_FALSE(picture::PictureFile.is_open());
  }
}

// The file with every byte the reader takes past its end written out as 26, so
// that the whole picture is drawn with a BIOS call per pixel.
Bytes PaddedToThePicture(const Bytes& file) {
  // Must follow the same rule for missing bytes as ExpectDrawnFrom, or the padded file would
  // describe a different picture.
  auto byte = [&](std::size_t at) -> std::uint8_t { return at < file.size() ? file[at] : 26; };
  const auto width = static_cast<std::int16_t>(byte(18) | byte(19) << 8);
  const auto height = static_cast<std::int16_t>(byte(22) | byte(23) << 8);
  Bytes padded = file;
  // Taking the larger size keeps a file that is already long enough unchanged. A 639x3 picture
  // needs 1078 + 1917 = 2995 bytes, so one cut at 1095 gains 1900. Both dimensions must be
  // positive, since a negative one would turn into a huge size_t.
  padded.resize(std::max(file.size(), kPixelStart + static_cast<std::size_t>(width) *
                                                        static_cast<std::size_t>(height)),
                26);
  return padded;
}

TEST(PictureDraw, PastTheEndTheScreenIsAsACallPerPixelLeavesIt) {
  // The reader takes 333 bytes per row whatever the padding, so these 100 * 336 = 33600 bytes run
  // out 300 pixels into stored row 100, well short of the 201 rows claimed.
  Bytes padded_rows = BmpHeader(333, 201);  // odd width, rows padded to 336 in the file
  for (int row = 0; row < 100; ++row) {
    for (int x = 0; x < 336; ++x) padded_rows.push_back(x < 333 ? static_cast<std::uint8_t>(x) : 0);
  }
  const std::vector<DrawCase> cases = {
      {"13h, ends in the middle of a row", Bmp(320, 200, kPixelStart + 320 * 50 + 99)},
      {"13h, ends at the start of a row", Bmp(320, 200, kPixelStart + 320 * 50)},
      {"13h, ends before the last pixel", Bmp(320, 200, kPixelStart + 320 * 200 - 1)},
      {"13h, ends two before the last pixel", Bmp(320, 200, kPixelStart + 320 * 200 - 2)},
      {"13h, one pixel, bare header", BmpHeader(1, 1)},
      {"101h, ends before the palette", Bmp(640, 480, 40)},
      {"101h, ends inside the palette", Bmp(640, 480, 54 + 25 * 4 + 2)},
      {"101h, ends where the pixels start", Bmp(640, 480, kPixelStart)},
      {"101h, odd width with padded rows", padded_rows},
      {"101h, odd width, ends in the first row", Bmp(639, 3, kPixelStart + 17)},
      {"103h, ends in the middle of a row", Bmp(800, 600, kPixelStart + 800 * 333 + 401)},
      {"103h, odd width", Bmp(641, 481, kPixelStart + 641 * 7 + 640)},
      {"105h, ends at the start of a row", Bmp(1024, 768, kPixelStart + 1024 * 700)},
      {"105h, odd width and height", Bmp(1023, 767, kPixelStart + 1023 * 2 + 5)},
      {"wider than every screen", Bmp(1500, 300, kPixelStart + 1500 * 5 + 3)},
      {"taller than every screen, ends below it", Bmp(100, 2000, kPixelStart + 100 * 50 + 9)},
      {"taller than every screen, ends on it", Bmp(100, 2000, kPixelStart + 100 * 1500 + 9)},
      {"bigger than every screen both ways", Bmp(1100, 900, kPixelStart + 1100 * 20 + 1)},
  };
  // Each case is shown twice on separate machines, first padded to full length and then as it is.
  // The two must end up the same in every respect compared below.
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes padded = PaddedToThePicture(c.file);
    // Without missing bytes both runs would read the same file and the comparison would prove
    // nothing.
    ASSERT_GT(padded.size(), c.file.size()) << "the case must reach past the end";
    testing_rig::Rig per_pixel;
    // The registers are a global that outlives a rig, so they are cleared before both runs.
    // Otherwise values from an earlier run could decide the comparison.
    picture::BiosRegisters = platform::Registers();
    ShowFile(per_pixel, padded);
    // Copied now because the second run overwrites the global.
    const platform::Registers want_registers = picture::BiosRegisters;

    testing_rig::Rig rig;
    picture::BiosRegisters = platform::Registers();
    ShowFile(rig, c.file);
    const platform::VideoAdapter& video = rig.machine->video;
    const platform::VideoAdapter& want = per_pixel.machine->video;
    EXPECT_EQ(video.mode().number, want.mode().number);
    EXPECT_EQ(video.dac(), want.dac());
    // Compares the whole video memory, not just the visible pixels, and gives the first differing
    // offset for the message. This form of std::mismatch walks both memories over the first one's
    // length.
    const auto mismatch =
        std::mismatch(video.memory().begin(), video.memory().end(), want.memory().begin());
    EXPECT_TRUE(mismatch.first == video.memory().end())
        << "video memory differs from offset " << (mismatch.first - video.memory().begin());
    const platform::Registers& got = picture::BiosRegisters;
    // The registers must be left as the per-pixel run leaves them. The outer brackets keep the
    // macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(
        (std::array{got.ax, got.bx, got.cx, got.dx}),
        (std::array{want_registers.ax, want_registers.bx, want_registers.cx, want_registers.dx}));
    EXPECT_EQ(rig.log.events, per_pixel.log.events);
  }
}

TEST(PictureDraw, RowPaddingIsTakenAsPixelsSoThePictureSlants) {
  Bytes file = BmpHeader(3, 2);
  // With a width of 3, the six bytes 1, 2, 3, 0, 4, 5 make up the picture. The padding 0 becomes
  // the first pixel of the second stored row, and the final 6, 0 are left over.
  file.insert(file.end(), {1, 2, 3, 0, 4, 5, 6, 0});  // each row padded to 4 bytes
  testing_rig::Rig rig;
  ShowFile(rig, file);
  const platform::VideoAdapter& video = rig.machine->video;
  // The second stored row is the top line, hence 0, 4, 5 above 1, 2, 3. The fourth column lies
  // outside the picture and stays 0.
  const std::array<std::array<int, 4>, 2> want = {{{0, 4, 5, 0}, {1, 2, 3, 0}}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(video.Pixel(x, y), want[y][x]) << x << "," << y;
  }
}

TEST(PictureCheck, RejectedFileIsClosedAndLeavesScreenAndConsoleAlone) {
  Bytes wrong_signature = Bmp(4, 4);
  wrong_signature[1] = 'N';
  Bytes signature_swapped = Bmp(4, 4);
  std::swap(signature_swapped[0], signature_swapped[1]);
  Bytes bits_in_high_byte = Bmp(4, 4);
  // The bit count is at offset 28, low byte first. Moving the 8 to byte 29 leaves a low byte of 0,
  // which must be refused although an 8 is present.
  bits_in_high_byte[28] = 0;
  bits_in_high_byte[29] = 8;
  const std::vector<DrawCase> cases = {
      {"wrong signature", wrong_signature},
      {"signature swapped", signature_swapped},
      {"24 bits", BmpHeader(4, 4, 24)},
      {"bit count in the high byte", bits_in_high_byte},
      {"shorter than 29 bytes", Bytes{'B', 'M', 0, 0, 8}},
      {"one byte", Bytes{'B'}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_rig::Rig rig;
    ShowFile(rig, c.file);
    EXPECT_FALSE(picture::PictureOk);
    // A file that opens but is refused must leave no trace: no mode switch, the default palette,
    // and no prompt for another name.
    EXPECT_TRUE(BiosModes(rig).empty());
    EXPECT_TRUE(rig.machine->video.mode().text);
    EXPECT_EQ(rig.machine->video.dac(), platform::VideoAdapter::DefaultPalette());
    EXPECT_EQ(rig.machine->console.transcript(), "");
    EXPECT_FALSE(picture::PictureFile.is_open());
  }
}

// `dir` and `file_name` are the settings before the run, `want_dir` and `want_name` the same
// settings after it. `answers` holds either nothing or at least two entries, as the expected
// transcript uses the first two.
struct PromptCase {
  const char* name;
  platform::ShortText dir;
  platform::ShortText file_name;
  std::vector<std::string> answers;
  std::vector<std::pair<std::string, Bytes>> files;
  platform::ShortText want_dir;
  platform::ShortText want_name;
  std::vector<std::string> want_modes;
};

const char kNamePrompt[] = "write the name of BMP file  (with out extension) :";
const char kPathPrompt[] = "write the path (example : c:\\images) :";

TEST(PicturePrompt, AsksOnceForNameAndPathWhenTheFileWillNotOpen) {
  // The mode tells which file was opened: the 8x8 pictures stay in 13h and the 640x480 ones reach
  // 101h. With both tree.bmp and tree.bmp.bmp on the disk, ending in 13h shows that the second was
  // taken.
  const std::vector<std::string> small = {"bios 13 ok"};
  const std::vector<std::string> vga = {"bios 13 ok", "bios 101 ok"};
  const std::vector<PromptCase> cases = {
      {"dir and name joined as they stand",
       "C:\\PIC",
       "TURE.BMP",
       {},
       {{"PICTURE.BMP", Bmp(8, 8)}},
       "C:\\PIC",
       "TURE.BMP",
       small},
      {"name and path typed",
       "C:\\CARDS\\",
       "SAPIN640.BMP",
       {"tree", "c:\\images"},
       {{"images/tree.bmp", Bmp(640, 480)}},
       "c:\\images\\",
       "tree.bmp",
       vga},
      {"empty path is the root of the drive",
       "C:\\CARDS\\",
       "SAPIN640.BMP",
       {"tree", ""},
       {{"tree.bmp", Bmp(640, 480)}},
       "\\",
       "tree.bmp",
       vga},
      {"a typed extension gets a second one",
       "C:\\CARDS\\",
       "SAPIN640.BMP",
       {"tree.bmp", "c:\\images"},
       {{"images/tree.bmp", Bmp(640, 480)}, {"images/tree.bmp.bmp", Bmp(8, 8)}},
       "c:\\images\\",
       "tree.bmp.bmp",
       small},
      {"no third attempt",
       "C:\\CARDS\\",
       "SAPIN640.BMP",
       {"pine", "c:\\images", "tree", "c:\\images"},
       {{"images/tree.bmp", Bmp(640, 480)}},
       "c:\\images\\",
       "pine.bmp",
       {}},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_rig::Rig rig;
    for (const auto& [path, bytes] : c.files) rig.WriteFile(path, bytes);
    // Answers are queued before the run. The last case queues four, so a second round of questions
    // would find a valid name and show up as a mode switch.
    for (const std::string& answer : c.answers) rig.host.AddAnswer(answer);
    const int code = rig.Run([&] {
      show::PictureDir = c.dir;
      show::PictureName = c.file_name;
      picture::ShowPicture();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(show::PictureDir, c.want_dir);
    EXPECT_EQ(show::PictureName, c.want_name);
    EXPECT_EQ(BiosModes(rig), c.want_modes);
    // The prompts end without a line end; the line ends come from the echo.
    const std::string want_transcript = c.answers.empty() ? ""
                                                          : kNamePrompt + c.answers[0] + "\r\n" +
                                                                kPathPrompt + c.answers[1] + "\r\n";
    EXPECT_EQ(rig.machine->console.transcript(), want_transcript);
    EXPECT_FALSE(picture::PictureFile.is_open());
  }
}

// Each case sets one of the two fault positions and leaves the other at 0. `modes` lists the
// switches made before the error strikes.
struct FaultCase {
  const char* name;
  std::uint64_t fail_open_at;
  std::uint64_t fail_read_at;
  int code;
  std::vector<std::string> modes;
};

TEST(PictureFailure, FileErrorsEndTheProgramAfterLeavingGraphics) {
  // The failed second open comes before any mode switch. The read fault at 1078 + 500 = 1578 lies
  // in the first 640-byte pixel row, by which time both switches have been made.
  const std::vector<FaultCase> cases = {
      {"reopening fails", 2, 0, 103, {}},
      {"read error in the pixels", 0, kPixelStart + 500, 100, {"bios 13 ok", "bios 101 ok"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_rig::Rig rig;
    rig.StageDriver();
    rig.WriteFile("CARDS/PIC.BMP", Bmp(640, 480));
    const int code = rig.Run([&] {
      show::BgiDir = "C:\\CARDS";
      show::SvgaMode = 2;
      show::StartGraphics();
      show::PictureDir = "C:\\CARDS\\";
      show::PictureName = "PIC.BMP";
      // The faults are set after StartGraphics, so that graphics start-up runs without them and
      // only the picture phase meets them.
      platform::FileFaults& faults = platform::Pc().files.faults();
      faults.fail_open_at = c.fail_open_at;
      faults.fail_read_at = c.fail_read_at;
      picture::ShowPicture();
    });
    EXPECT_EQ(code, c.code);
    // Graphics entered, the picture's switches, then text mode back before the end.
    const std::vector<std::string>& events = rig.log.events;
    // Whatever start-up logged before entering graphics is skipped; the comparison below begins
    // right after this event.
    const auto enter = std::find_if(events.begin(), events.end(),
                                    [](const std::string& e) { return e.rfind("enter ", 0) == 0; });
    // Has to be an ASSERT, because `enter` is dereferenced and advanced below.
    ASSERT_NE(enter, events.end());
    EXPECT_NE(enter->find("640x480"), std::string::npos);
    std::vector<std::string> want = c.modes;
    // The order matters: text mode is restored and graphics left before the exit, so the runtime
    // error message is not lost on a graphics screen.
    want.insert(want.end(), {"bios 3 ok", "leave", "exit " + std::to_string(c.code)});
    EXPECT_EQ(std::vector<std::string>(enter + 1, events.end()), want);
    EXPECT_NE(rig.machine->console.transcript().find("Runtime error " + std::to_string(c.code)),
              std::string::npos);
  }
}

}  // namespace
