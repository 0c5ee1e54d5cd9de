// The graphics library on a machine of the rig: driver registration and
// detection, the driver file search, mode entry and exit, and drawing.
#include "platform/graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bgi_file.h"
#include "platform/bios.h"
#include "platform/fonts.h"
#include "platform/graph_state.h"
#include "platform/machine.h"
#include "support/rig.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Detection callbacks are plain functions, so what they answer and whom the
// library called live here.
std::int16_t g_wanted_mode = 2;
// Callbacks append here in call order, so comparing the whole list checks the order, any repeats
// and who was left out.
std::vector<std::string> g_calls;

// The mode is read when the library calls, not at registration, so a test may set g_wanted_mode
// after InstallUserDriver as long as it does so before InitGraph.
std::int16_t WantMode() {
  g_calls.push_back("want");
  return g_wanted_mode;
}
std::int16_t Decline() {
  g_calls.push_back("decline");
  return graph_result::kError;
}
// Zero is a valid mode number and so counts as acceptance; a library that took zero for a refusal
// would go on to the next callback.
std::int16_t AcceptZero() {
  g_calls.push_back("zero");
  return 0;
}

// GoogleTest builds a new fixture, and with it a new rig, for each test. The globals above outlive
// it, so SetUp empties the call list.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }

  // Registers Svga256 as the show does and enters `mode`; the GraphResult.
  static std::int16_t StartSvga(std::int16_t mode, const char* path = "") {
    g_wanted_mode = mode;
    InstallUserDriver("Svga256", WantMode);
    // With kDetect, InitGraph asks the registered callbacks and writes the driver and mode it
    // settled on into both variables. Passing a driver number instead skips the callbacks.
    std::int16_t driver = kDetect;
    std::int16_t graph_mode = 0;
    InitGraph(driver, graph_mode, path);
    // Reading the result resets it, so the caller must use this return value: a further
    // GraphResult() would give kOk even after a failure.
    return GraphResult();
  }

  // Takes a raw byte offset, not a position. With the library in 640x480, pixel (x, y) is at y *
  // 640 + x.
  std::uint8_t Memory(std::size_t offset) const { return rig.machine->video.ReadMemory(offset); }
  // Looks for an exact match anywhere in the log, so it says nothing about order or how often the
  // event occurred.
  bool HasEvent(const std::string& event) const {
    const auto& events = rig.log.events;
    return std::find(events.begin(), events.end(), event) != events.end();
  }

  testing_rig::Rig rig;
};

TEST(DriverFileCandidatesTest, JoinsWithABackslashOnlyWhereNeeded) {
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  };
  // A backslash is added unless the path ends in one or in a colon. The bare name follows as the
  // second candidate, except for an empty path, which gives that name alone. A path that already
  // ends in the file name is still treated as a folder.
  const Case cases[] = {
      {"", {"SVGA256.BGI"}},
      {"C:", {"C:SVGA256.BGI", "SVGA256.BGI"}},
      {"C:\\", {"C:\\SVGA256.BGI", "SVGA256.BGI"}},
      {"C:\\X\\", {"C:\\X\\SVGA256.BGI", "SVGA256.BGI"}},
      {"C:\\X", {"C:\\X\\SVGA256.BGI", "SVGA256.BGI"}},
      {"DRV", {"DRV\\SVGA256.BGI", "SVGA256.BGI"}},
      {"C:\\DRV\\SVGA256.BGI", {"C:\\DRV\\SVGA256.BGI\\SVGA256.BGI", "SVGA256.BGI"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DriverFileCandidates(c.path, "SVGA256.BGI"), c.expected) << '"' << c.path << '"';
  }
}

TEST_F(GraphTest, SearchesThePathThenTheCurrentDirectory) {
  struct Case {
    const char* folder;  // folder prefix of the good file ("" the root), nullptr: nowhere
    const char* path;
    std::int16_t expected;
    const char* message;
  };
  const Bytes good = WriteBgiFile(Svga256Driver());
  // The current directory in these runs is CARDS. That is why a file there is found through a path
  // that lacks it, while one in the root is missed with "" or "C:" and found with "C:\".
  const Case cases[] = {
      {"DRV/", "C:\\DRV", 0, "No error"},
      {"DRV/", "C:\\DRV\\", 0, "No error"},
      {"DRV/", "\\DRV", 0, "No error"},
      {"CARDS/", "C:\\DRV", 0, "No error"},
      {"CARDS/", "C:", 0, "No error"},  // C: alone is the current directory of C:
      {"", "C:\\", 0, "No error"},
      {"", "", -3, "Device driver file not found (SVGA256.BGI)"},  // empty: current only
      {"", "C:", -3, "Device driver file not found (SVGA256.BGI)"},
      {nullptr, "C:\\DRV", -3, "Device driver file not found (SVGA256.BGI)"},
  };
  for (const Case& c : cases) {
    // Each case gets its own rig, so a driver file written for one case cannot satisfy the search
    // of the next.
    testing_rig::Rig fresh;
    if (c.folder != nullptr) fresh.WriteFile(std::string(c.folder) + "SVGA256.BGI", good);
    fresh.Run([&] {
      EXPECT_EQ(StartSvga(2, c.path), c.expected)
          << (c.folder ? c.folder : "nowhere") << " with path " << c.path;
      // The code is passed in by hand because StartSvga has already read and reset the result. The
      // file name in the text comes from what the library remembered of the search.
      EXPECT_EQ(GraphErrorMsg(c.expected).str(), c.message);
    });
  }
}

TEST_F(GraphTest, AFileFoundInThePathIsUsedEvenWhenDamaged) {
  Bytes damaged = WriteBgiFile(Svga256Driver());
  // The last four bytes of the file hold its checksum, so flipping one bit there makes it disagree
  // with the contents.
  damaged.back() ^= 1;
  rig.WriteFile("DRV/SVGA256.BGI", damaged);
  // This copy is in the current directory, the second place searched. If the library skipped the
  // damaged file and went on, StartSvga would return 0 and the test would fail.
  rig.StageDriver("CARDS");
  rig.Run([] {
    EXPECT_EQ(StartSvga(2, "C:\\DRV"), graph_result::kInvalidDriver);
    EXPECT_EQ(GraphErrorMsg(-4).str(), "Invalid device driver file (C:\\DRV\\SVGA256.BGI)");
  });
}

TEST_F(GraphTest, BadDriverFilesFailAndLeaveGraphicsInactive) {
  Bytes wrong_checksum = WriteBgiFile(Svga256Driver());
  wrong_checksum.back() ^= 0x80;
  Bytes truncated = WriteBgiFile(Svga256Driver());
  truncated.resize(truncated.size() / 2);
  Bytes long_file = WriteBgiFile(Svga256Driver());
  long_file.resize(100000, 0);
  Bytes version_two = WriteBgiFile(Svga256Driver());
  version_two[8] = 2;
  // The checksum is recomputed after the version byte changes. Otherwise the file would fail with
  // -4 for its checksum and the version check, which gives -18, would go untested.
  const std::uint32_t crc = Crc32(std::span(version_two).first(version_two.size() - 4));
  // Stores the checksum low byte first. The multiplication binds tighter than the shift, so i = 1
  // writes bits 8 to 15: a checksum of 0x11223344 becomes 44 33 22 11.
  for (int i = 0; i < 4; ++i) version_two[version_two.size() - 4 + i] = std::uint8_t(crc >> 8 * i);

  struct Case {
    const char* what;
    Bytes file;
    std::int16_t expected;
  };
  // The codes separate three kinds of failure: -4 for a file that is not a valid SVGA256 driver,
  // -18 for its version, and -10 for a readable driver whose mode 2 cannot be used. Modes are
  // matched by number, not position: a table holding modes 0 and 3 has no mode 2. The name inside
  // the file must be upper case, although registration accepts any case.
  const Case cases[] = {
      {"empty", {}, -4},
      {"wrong checksum", wrong_checksum, -4},
      {"truncated", truncated, -4},
      {"long", long_file, -4},
      {"other driver name", WriteBgiFile({"SVGA16", Svga256Driver().modes}), -4},
      {"lower-case name", WriteBgiFile({"svga256", Svga256Driver().modes}), -4},
      {"version 2", version_two, -18},
      {"mode 2 missing", WriteBgiFile({"SVGA256", {{0, 320, 200, 0x13}, {3, 800, 600, 0x103}}}),
       -10},
      {"mode larger than video memory", WriteBgiFile({"SVGA256", {{2, 2048, 2048, 0x101}}}), -10},
      {"mode of no width", WriteBgiFile({"SVGA256", {{2, 0, 480, 0x101}}}), -10},
      {"VBE mode the adapter lacks", WriteBgiFile({"SVGA256", {{2, 640, 480, 0x1FF}}}), -10},
  };
  for (const Case& c : cases) {
    testing_rig::Rig fresh;
    fresh.WriteFile("CARDS/SVGA256.BGI", c.file);
    fresh.Run([&] {
      InstallUserDriver("SVGA256", WantMode);
      g_wanted_mode = 2;
      std::int16_t driver = kDetect;
      std::int16_t mode = 0;
      InitGraph(driver, mode, "");
      // InitGraph reports a failure twice: in the driver variable, which stays readable, and
      // through GraphResult, which resets on reading.
      EXPECT_EQ(driver, c.expected) << c.what;
      EXPECT_EQ(GraphResult(), c.expected) << c.what;
      EXPECT_EQ(Pc().video.mode().number, 3) << c.what;
      // Pixel (0, 0) would land on byte 0, which belongs to the text screen here. Comparing it
      // before and after shows that PutPixel does nothing while graphics is inactive.
      const std::uint8_t text_cell = Pc().video.ReadMemory(0);
      PutPixel(0, 0, 5);
      EXPECT_EQ(Pc().video.ReadMemory(0), text_cell) << c.what;
      CloseGraph();
      EXPECT_EQ(GraphResult(), graph_result::kNoInitGraph) << c.what;
    });
  }
}

TEST_F(GraphTest, AReadErrorIsAnIoError) {
  rig.StageDriver();
  rig.Run([&] {
    // The driver file is in place, so the failure must come from reading it and be told apart from
    // a missing or invalid file.
    rig.machine->files.faults().fail_read_at = 10;
    EXPECT_EQ(StartSvga(2), graph_result::kIoError);
  });
}

TEST_F(GraphTest, AFolderNamedLikeTheDriverIsNotTheDriver) {
  // A search that tested for the name alone would accept this folder and then fail in some other
  // way; the expected answer is that no file was found.
  std::filesystem::create_directories(rig.drive_c / "CARDS" / "SVGA256.BGI");
  rig.Run([] { EXPECT_EQ(StartSvga(0), graph_result::kFileNotFound); });
}

TEST_F(GraphTest, SuccessEntersTheModeWithAClearScreen) {
  rig.StageDriver();
  rig.Run([this] {
    // Leaves marks across the memory, beyond the 307200 bytes of a 640x480 screen. Without them
    // the check for zeros below could pass even if InitGraph cleared nothing.
    for (std::size_t offset = 0; offset < 700000; offset += 97) Pc().video.WriteMemory(offset, 9);
    g_wanted_mode = 2;
    EXPECT_EQ(InstallUserDriver("svga256", WantMode), 11);
    std::int16_t driver = kDetect;
    std::int16_t mode = 0;
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), graph_result::kOk);
    EXPECT_EQ(driver, 11);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(Pc().video.mode().number, 0x101);
    const auto memory = Pc().video.memory();
    EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + 640 * 480,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(HasEvent("enter 11 2 640x480"));
  });
}

TEST_F(GraphTest, EachModeSwitchesToItsVbeMode) {
  struct Case {
    std::int16_t mode;
    std::uint16_t bios_mode;
    const char* event;
  };
  const Case cases[] = {{0, 0x13, "enter 11 0 320x200"},
                        {1, 0x100, "enter 11 1 640x400"},
                        {2, 0x101, "enter 11 2 640x480"},
                        {3, 0x103, "enter 11 3 800x600"},
                        {4, 0x105, "enter 11 4 1024x768"}};
  rig.StageDriver();
  rig.Run([&] {
    // Decline would refuse any detection, so success below, together with the empty call list at
    // the end, proves that a directly chosen driver is not asked.
    ASSERT_EQ(InstallUserDriver("SVGA256", Decline), 11);
    for (const Case& c : cases) {
      std::int16_t driver = 11;  // chosen directly: no detection
      std::int16_t mode = c.mode;
      InitGraph(driver, mode, "");
      EXPECT_EQ(GraphResult(), 0) << c.mode;
      EXPECT_EQ(driver, 11);
      EXPECT_EQ(Pc().video.mode().number, c.bios_mode);
      EXPECT_TRUE(HasEvent(c.event)) << c.event;
      // Going back to text mode 3 after every case means that the next mode number must come from
      // its own InitGraph and not be left over.
      CloseGraph();
      EXPECT_EQ(Pc().video.mode().number, 3);
    }
  });
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(GraphTest, UnknownDriverNumbersFail) {
  rig.StageDriver();
  rig.Run([] {
    InstallUserDriver("SVGA256", WantMode);
    // Only 11 is registered, so 10 and 12 test the numbers on either side of it. The mode is a
    // valid one, which leaves the driver number as the sole cause of failure.
    for (std::int16_t number : {-5, 1, 8, 10, 12, 100}) {
      std::int16_t driver = number;
      std::int16_t mode = 2;
      InitGraph(driver, mode, "");
      EXPECT_EQ(driver, graph_result::kNotDetected) << number;
      EXPECT_EQ(GraphResult(), graph_result::kNotDetected) << number;
    }
  });
}

TEST_F(GraphTest, ReRegistrationKeepsTheNumberAndReplacesTheCallback) {
  rig.WriteFile("CARDS/OTHER.BGI", WriteBgiFile({"OTHER", {{0, 320, 200, 0x13}}}));
  rig.Run([] {
    EXPECT_EQ(InstallUserDriver("Svga256", WantMode), 11);
    EXPECT_EQ(InstallUserDriver("Other", Decline), 12);
    // Names match without regard to case, so this finds the entry made for "Svga256", keeps number
    // 11 and swaps WantMode for Decline.
    EXPECT_EQ(InstallUserDriver("SVGA256", Decline), 11);
    EXPECT_EQ(InstallUserDriver("other", AcceptZero), 12);
    std::int16_t driver = kDetect;
    std::int16_t mode = 0;
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), 0);
    EXPECT_EQ(driver, 12);
    EXPECT_EQ(mode, 0);
  });
  // Callbacks were asked in number order, 11 then 12. "want" is missing because it was replaced,
  // and "decline" appears once because driver 12 no longer uses it.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"decline", "zero"}));
}

TEST_F(GraphTest, DetectionStopsAtTheFirstCallbackThatAccepts) {
  rig.StageDriver();
  rig.Run([] {
    // NOPE takes number 11 and has no driver file. That does no harm, since its callback declines
    // and the file is not needed; SVGA256 therefore becomes 12.
    InstallUserDriver("NOPE", Decline);
    InstallUserDriver("SVGA256", WantMode);
    InstallUserDriver("LATER", AcceptZero);
    g_wanted_mode = 0;
    std::int16_t driver = kDetect;
    // A starting value that no callback returns, so the 0 checked below must have been written by
    // InitGraph.
    std::int16_t mode = 7;
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), 0);
    EXPECT_EQ(driver, 12);
    EXPECT_EQ(mode, 0);
  });
  EXPECT_EQ(g_calls, (std::vector<std::string>{"decline", "want"}));
}

TEST_F(GraphTest, WhenEveryCallbackDeclinesTheLibraryLooksForItsVgaDriver) {
  rig.StageDriver();
  rig.Run([] {
    std::int16_t driver = -1;
    std::int16_t mode = -1;
    DetectGraph(driver, mode);
    EXPECT_EQ(driver, kVga);
    EXPECT_EQ(mode, kVgaHi);

    InstallUserDriver("SVGA256", Decline);
    // DetectGraph left kVga in this variable, so it has to be set back to kDetect for InitGraph to
    // ask the callbacks.
    driver = kDetect;
    InitGraph(driver, mode, "C:\\DRV");
    EXPECT_EQ(driver, graph_result::kFileNotFound);
    EXPECT_EQ(GraphErrorMsg(GraphResult()).str(), "Device driver file not found (VGA.BGI)");
  });
  // Someone who provides that driver in our format gets it, in VGA's mode.
  rig.WriteFile("CARDS/VGA.BGI", WriteBgiFile({"VGA", {{2, 640, 480, 0x101}}}));
  rig.Run([] {
    InstallUserDriver("SVGA256", Decline);
    std::int16_t driver = kDetect;
    std::int16_t mode = 0;
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), 0);
    EXPECT_EQ(driver, kVga);
    EXPECT_EQ(mode, kVgaHi);
  });
}

TEST_F(GraphTest, AtMostTenUserDrivers) {
  rig.Run([] {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(InstallUserDriver(ShortText("DRV" + std::to_string(i)), Decline), 11 + i);
    }
    // Shows that filling all ten places, numbers 11 to 20, raised no error, and so ties the error
    // read below to the eleventh name.
    EXPECT_EQ(GraphResult(), 0);
    EXPECT_EQ(InstallUserDriver("ONEMORE", Decline), graph_result::kError);
    EXPECT_EQ(GraphResult(), graph_result::kError);
    // DRV3 was the fourth name registered, so its number is 11 + 3 = 14. Finding it again needs no
    // free place, which is why a full table does not matter.
    EXPECT_EQ(InstallUserDriver("drv3", WantMode), 14);  // a known name still works
  });
}

TEST_F(GraphTest, GraphResultResetsOnRead) {
  rig.Run([] {
    // StartSvga reads the result itself, so the very next read already gives kOk. CloseGraph then
    // sets a new error for the second round.
    EXPECT_EQ(StartSvga(2), graph_result::kFileNotFound);
    EXPECT_EQ(GraphResult(), graph_result::kOk);
    CloseGraph();
    EXPECT_EQ(GraphResult(), graph_result::kNoInitGraph);
    EXPECT_EQ(GraphResult(), graph_result::kOk);
  });
}

TEST_F(GraphTest, ErrorMessages) {
  rig.Run([] {
    StartSvga(2);  // not found: remembers SVGA256.BGI
    // Set directly in the library's state because this test loads no font; both -8 and -13 put
    // this name in their text.
    Pc().graph->last_font_file = "BANNER.FNT";
    // Codes without a text of their own, positive ones included, fall back to "Graphics error"
    // with the number. -32768 is the lowest 16-bit value and has no positive 16-bit counterpart,
    // so it checks that the sign is handled without overflow.
    const std::pair<std::int16_t, const char*> cases[] = {
        {0, "No error"},
        {-1, "(BGI) graphics not installed"},
        {-2, "Graphics hardware not detected"},
        {-3, "Device driver file not found (SVGA256.BGI)"},
        {-4, "Invalid device driver file (SVGA256.BGI)"},
        {-5, "Not enough memory to load driver"},
        {-6, "Out of memory in scan fill"},
        {-7, "Out of memory in flood fill"},
        {-8, "Font file not found (BANNER.FNT)"},
        {-9, "Not enough memory to load font"},
        {-10, "Invalid graphics mode for selected driver"},
        {-11, "Graphics error"},
        {-12, "Graphics I/O error"},
        {-13, "Invalid font file (BANNER.FNT)"},
        {-14, "Invalid font number"},
        {-15, "Graphics error (-15)"},
        {-16, "Graphics error (-16)"},
        {-17, "Graphics error (-17)"},
        {-18, "Invalid version"},
        {-19, "Graphics error (-19)"},
        {1, "Graphics error (1)"},
        {-32768, "Graphics error (-32768)"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(GraphErrorMsg(code).str(), text) << code;
  });
}

TEST_F(GraphTest, CloseGraphPutsBackTheTextMode) {
  rig.StageDriver();
  rig.Run([this] {
    ASSERT_EQ(StartSvga(2), 0);
    Registers registers;
    registers.ax = 0x4F02;
    // AX 4F02h is the VBE call that sets a video mode, and BX holds the mode number.
    registers.bx = 0x103;
    CallInterrupt(0x10, registers);  // the picture switches behind the library's back
    CloseGraph();
    EXPECT_EQ(GraphResult(), 0);
    EXPECT_EQ(Pc().video.mode().number, 3);
    EXPECT_TRUE(HasEvent("leave"));
    const std::uint8_t text_cell = Pc().video.ReadMemory(0);
    PutPixel(0, 0, 5);  // inactive: nothing drawn
    EXPECT_EQ(GetPixel(0, 0), 0);
    EXPECT_EQ(Pc().video.ReadMemory(0), text_cell);
    // A second close must report kNoInitGraph and log nothing, hence the count of exactly one
    // "leave" below.
    CloseGraph();
    EXPECT_EQ(GraphResult(), graph_result::kNoInitGraph);
    EXPECT_EQ(std::count(rig.log.events.begin(), rig.log.events.end(), "leave"), 1);
  });
}

TEST_F(GraphTest, PutPixelOffTheScreenChangesNothing) {
  rig.StageDriver();
  rig.Run([this] {
    ASSERT_EQ(StartSvga(2), 0);
    // Several of these would hit visible pixels if the offset y * 640 + x were used unchecked:
    // (640, 0) gives 640, which is (0, 1), and (-640, 1) gives 0, which is (0, 0). (0, 480) is the
    // first byte past the screen. The INT_MIN and INT_MAX points would overflow or go far out of
    // range in that sum.
    const std::pair<int, int> outside[] = {
        {0, 480}, {639, 480}, {640, 0},     {640, 479},   {-1, 0},           {0, -1},
        {-1, -1}, {-640, 1},  {INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, INT_MAX}};
    for (const auto& [x, y] : outside) PutPixel(x, y, 9);
    const auto memory = Pc().video.memory();
    // Checks the whole video memory and not just the screen, so a write past the last row is
    // caught as well.
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == 0; }));

    PutPixel(0, 1, 7);
    PutPixel(639, 479, 8);
    EXPECT_EQ(Memory(640), 7);
    // The last pixel is at 479 * 640 + 639 = 307199, one less than the screen size.
    EXPECT_EQ(Memory(640 * 480 - 1), 8);
    EXPECT_EQ(GetPixel(0, 1), 7);
    EXPECT_EQ(GetPixel(640, 0), 0);  // would be (0, 1) if not clipped
    // Unclipped, this would read 2 * 640 - 640 = 640, the byte of (0, 1) that holds 7, so a zero
    // shows that negative x is refused.
    EXPECT_EQ(GetPixel(-640, 2), 0);
  });
}

TEST_F(GraphTest, ClearViewPortClearsTheLibraryScreenOnly) {
  rig.StageDriver();
  rig.Run([this] {
    ASSERT_EQ(StartSvga(0), 0);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) PutPixel(x, y, 4);
    }
    // Offset 64000 is the first byte after a 320x200 screen. A clear that ran one byte too far
    // would wipe this 6.
    Pc().video.WriteMemory(320 * 200, 6);  // just past the screen
    ClearViewPort();
    const auto memory = Pc().video.memory();
    EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + 320 * 200,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(Memory(320 * 200), 6);
  });
}

TEST_F(GraphTest, OutTextXYDrawsOnlyTheSetPixels) {
  rig.StageDriver();
  rig.Run([] {
    ASSERT_EQ(StartSvga(0), 0);
    // The background is neither 0 nor a text colour, so text that also painted the unset pixels of
    // its cells would show.
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) PutPixel(x, y, 3);
    }
    // The first text goes in the colour of after InitGraph, the second in 14.
    OutTextXY(10, 20, "A");
    SetColor(14);
    OutTextXY(100, 50, "HA!");
    struct Expect {
      int x, y;
      const char* text;
      std::uint8_t color;
    };
    std::size_t set_pixels = 0;
    for (const Expect& e : {Expect{10, 20, "A", 15}, Expect{100, 50, "HA!", 14}}) {
      const std::string text = e.text;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto glyph = Glyph8x8(static_cast<std::uint8_t>(text[i]));
        for (int row = 0; row < 8; ++row) {
          for (int column = 0; column < 8; ++column) {
            // The highest bit is the leftmost column: column 0 tests 0x80 and column 3 tests 0x10.
            // Characters advance by 8, so the H, A and ! of the second text start at x = 100, 108
            // and 116.
            const bool set = glyph[static_cast<std::size_t>(row)] & (0x80 >> column);
            set_pixels += set;
            EXPECT_EQ(GetPixel(e.x + 8 * static_cast<int>(i) + column, e.y + row),
                      set ? e.color : 3)
                << text[i] << " row " << row << " column " << column;
          }
        }
      }
    }
    EXPECT_GT(set_pixels, 0u) << "the font has no glyphs to test with";
    // Nothing lands outside the cells.
    EXPECT_EQ(GetPixel(9, 20), 3);
    EXPECT_EQ(GetPixel(18, 20), 3);
    EXPECT_EQ(GetPixel(10, 28), 3);
  });
}

// The character whose glyph has the most set pixels, so clipping shows in every corner.
std::uint8_t FullestGlyph() {
  std::uint8_t best = 0;
  // Starting below zero lets code 0 be taken even if it is blank. The strict comparison below
  // keeps the lowest code among equals.
  int best_count = -1;
  for (int code = 0; code < 256; ++code) {
    int count = 0;
    for (std::uint8_t row : Glyph8x8(static_cast<std::uint8_t>(code))) count += std::popcount(row);
    if (count > best_count) {
      best = static_cast<std::uint8_t>(code);
      best_count = count;
    }
  }
  return best;
}

TEST_F(GraphTest, OutTextXYIsClippedAtEveryEdge) {
  rig.StageDriver();
  rig.Run([] {
    ASSERT_EQ(StartSvga(0), 0);
    const std::uint8_t code = FullestGlyph();
    const auto glyph = Glyph8x8(code);
    const ShortText text(std::string(2, static_cast<char>(code)));
    // Unclipped, x past the right edge would wrap into the next row and
    // negative x into the row above.
    const std::pair<int, int> corners[] = {{316, 196}, {-4, -4}, {-12, 100}, {100, 199}, {313, 0}};
    for (const auto& [x0, y0] : corners) {
      ClearViewPort();
      OutTextXY(x0, y0, text);
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const int dx = x - x0;
          const int dy = y - y0;
          // The range tests must come first, because a negative dy would index outside the glyph
          // and a negative dx would give a negative shift. Both characters are the same, so dx % 8
          // finds the column in either.
          const bool set = dx >= 0 && dx < 16 && dy >= 0 && dy < 8 &&
                           (glyph[static_cast<std::size_t>(dy)] & (0x80 >> (dx % 8)));
          // A fatal check ends the run at the first wrong pixel instead of reporting up to 64000
          // of them for one mistake.
          ASSERT_EQ(GetPixel(x, y), set ? 15 : 0) << "text at " << x0 << "," << y0;
        }
      }
      const auto memory = Pc().video.memory();
      ASSERT_TRUE(std::all_of(memory.begin() + 320 * 200, memory.end(),
                              [](std::uint8_t b) { return b == 0; }));
    }
    ClearViewPort();
    // The second character would start at INT_MAX - 3 + 8, which does not fit in an int. These
    // three calls lie entirely off the screen and must draw nothing despite such sums.
    OutTextXY(INT_MAX - 3, 0, text);
    OutTextXY(0, INT_MIN, text);
    OutTextXY(INT_MIN, INT_MAX, ShortText(std::string(255, static_cast<char>(code))));
    const auto memory = Pc().video.memory();
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == 0; }));
  });
}

TEST_F(GraphTest, PutImageCopiesRowsTopFirstAndClips) {
  rig.StageDriver();
  rig.Run([] {
    ASSERT_EQ(StartSvga(0), 0);
    // 3 wide, 2 high: width-1 and height-1 as little-endian words, then the rows.
    const std::uint8_t image[] = {2, 0, 1, 0, 1, 2, 3, 4, 5, 6};
    PutPixel(6, 7, 9);  // replaced by the image
    PutImage(5, 7, image, 0);
    EXPECT_EQ(GetPixel(5, 7), 1);
    EXPECT_EQ(GetPixel(6, 7), 2);
    EXPECT_EQ(GetPixel(7, 7), 3);
    EXPECT_EQ(GetPixel(5, 8), 4);
    EXPECT_EQ(GetPixel(7, 8), 6);
    EXPECT_EQ(GetPixel(8, 7), 0);
    EXPECT_EQ(GetPixel(5, 9), 0);

    PutImage(318, 199, image, 0);  // the right column and the lower row fall off
    EXPECT_EQ(GetPixel(318, 199), 1);
    EXPECT_EQ(GetPixel(319, 199), 2);
    // Offset 64000 is where the third pixel of the image's top row would land without clipping:
    // 199 * 320 + 320.
    EXPECT_EQ(Pc().video.ReadMemory(320 * 200), 0);
    PutImage(-2, 3, image, 0);
    // Two columns are cut off on the left, so screen column 0 shows the third image column, 3
    // above 6. Clipping must skip the same number of source bytes in each row.
    EXPECT_EQ(GetPixel(0, 3), 3);
    EXPECT_EQ(GetPixel(0, 4), 6);
    EXPECT_EQ(GetPixel(319, 2), 0);  // no wrap onto the end of the row above
    EXPECT_EQ(GetPixel(319, 3), 0);

    // The width word is 0x012B = 299, meaning 300 pixels. Reading just the low byte would give 44,
    // and the pixel checked at x = 319 would stay empty. From x = 100 only 220 columns fit, and
    // the next would wrap to (0, 101).
    std::vector<std::uint8_t> row = {0x2B, 0x01, 0, 0};  // 300 wide, one row
    row.resize(4 + 300, 8);
    PutImage(100, 100, row.data(), 0);
    EXPECT_EQ(GetPixel(100, 100), 8);
    EXPECT_EQ(GetPixel(319, 100), 8);
    EXPECT_EQ(GetPixel(0, 101), 0);
  });
}

TEST_F(GraphTest, PutImageOperations) {
  rig.StageDriver();
  rig.Run([] {
    ASSERT_EQ(StartSvga(0), 0);
    const std::uint8_t image[] = {0, 0, 0, 0, 0x0C};
    // With 0x0C drawn over 0x0A, the operations are copy, XOR (0x06), OR (0x0E), AND (0x08) and
    // the inverted image (0xF3). Operation 5 leaves the screen pixel as it was.
    const std::pair<std::uint16_t, std::uint8_t> cases[] = {{0, 0x0C}, {1, 0x0C ^ 0x0A}, {2, 0x0E},
                                                            {3, 0x08}, {4, 0xF3},        {5, 0x0A}};
    for (const auto& [operation, expected] : cases) {
      // Each operation changes the pixel, so it is set back to 0x0A before the next one.
      PutPixel(1, 1, 0x0A);
      PutImage(1, 1, image, operation);
      EXPECT_EQ(GetPixel(1, 1), expected) << operation;
    }
  });
}

TEST_F(GraphTest, DrawingKeepsTheLibraryGeometryAfterABiosSwitch) {
  rig.StageDriver();
  rig.Run([this] {
    ASSERT_EQ(StartSvga(2), 0);
    Registers registers;
    registers.ax = 0x4F02;
    registers.bx = 0x103;  // 800×600
    CallInterrupt(0x10, registers);
    ASSERT_EQ(Pc().video.mode().number, 0x103);
    PutPixel(3, 2, 9);
    // The library still counts 640 bytes to a row: 2 * 640 + 3 = 1283. The display now has 800 to
    // a row and shows its own pixel (3, 2) from byte 1603.
    EXPECT_EQ(Memory(2 * 640 + 3), 9);
    EXPECT_EQ(Pc().video.Pixel(3, 2), 0);  // on the 800-wide screen it is elsewhere
    EXPECT_EQ(GetPixel(3, 2), 9);
    PutPixel(700, 0, 9);  // on the display, but off the library's screen
    PutPixel(0, 500, 9);
    // Without clipping to 640 columns, x = 700 in row 0 would land on byte 700, which is (60, 1)
    // in the library's layout.
    EXPECT_EQ(Memory(700), 0);
    EXPECT_EQ(Memory(500 * 640), 0);
  });
}

}  // namespace
}  // namespace platform
