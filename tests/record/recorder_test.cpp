// The recorder: a GIF that plays at the show's pace, snapshots that hold the
// exact colour indices, and a trace of what the show did.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "hosts/record/recorder.h"
#include "hosts/record/sinks.h"
#include "hosts/record/trace.h"

namespace {

namespace fs = std::filesystem;

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("yulecard-record-" + std::to_string(random()));
    fs::create_directories(dir_);
    for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
      fs::copy_file(fs::path(YULE_RUN_DIR) / name, dir_ / name);
    }
    options_.start.dir = dir_;
    options_.program = "recorder-test";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  record::Options options_;
};

TEST_F(RecorderTest, GifPlaysAtTheShowsPaceInWholeCentiseconds) {
  options_.output = (dir_ / "show.gif").string();
  options_.until_ms = 8000;  // the opening greeting and the start of the snow
  const record::Outcome outcome = record::Record(options_, record::DesktopFormats());
  ASSERT_TRUE(outcome.error.empty()) << outcome.error;
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.end_ms, 8000u);

  int error = 0;
  GifFileType* gif = DGifOpenFileName(options_.output.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 640);
  EXPECT_EQ(gif->SHeight, 480);
  EXPECT_GT(gif->ImageCount, 100);
  int total_cs = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    EXPECT_GE(control.DelayTime, 2) << "frame " << i;
    EXPECT_EQ(control.DelayTime % 2, 0) << "frame " << i;
    total_cs += control.DelayTime;
  }
  EXPECT_EQ(total_cs, 800);
  // The opening screen is the default palette's black.
  const ColorMapObject* map = gif->SavedImages[0].ImageDesc.ColorMap;
  const GifColorType first =
      (map ? map : gif->SColorMap)->Colors[gif->SavedImages[0].RasterBits[0]];
  EXPECT_EQ(first.Red + first.Green + first.Blue, 0);
  DGifCloseFile(gif, &error);
}

// The GIF's bytes are the recorder's own output, which the page's GIF must
// match and which speed work on its coder must keep: the whole show, its
// poster first, byte for byte (64-bit FNV-1a over the file).
TEST_F(RecorderTest, WholeShowsGifKeepsItsBytes) {
  options_.output = (dir_ / "show.gif").string();
  options_.poster = true;
  const record::Outcome outcome = record::Record(options_, record::DesktopFormats());
  ASSERT_TRUE(outcome.error.empty()) << outcome.error;
  std::ifstream in(options_.output, std::ios::binary);
  std::uint64_t hash = 0xcbf29ce484222325u;
  std::size_t size = 0;
  for (char c; in.get(c); ++size) {
    hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3u;
  }
  EXPECT_EQ(size, 1248679u);
  EXPECT_EQ(hash, 0xcde826cc7e9aed7au) << std::hex << "the GIF's hash is now 0x" << hash;
}

TEST_F(RecorderTest, GifShowsTheTextCursorAtThePrompt) {
  fs::remove(dir_ / "SVGA256.BGI");  // the show asks for the driver's path
  options_.output = (dir_ / "prompt.gif").string();
  options_.keys_ms = {1000};  // the prompt waits for it, and the clock moves
  testing::internal::CaptureStderr();
  const record::Outcome outcome = record::Record(options_, record::DesktopFormats());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome.error.empty()) << outcome.error;
  EXPECT_EQ(outcome.exit_code, 100);  // no answer left: a read error

  int error = 0;
  GifFileType* gif = DGifOpenFileName(options_.output.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_GE(gif->ImageCount, 1);
  const SavedImage& frame = gif->SavedImages[0];
  ASSERT_EQ(frame.ImageDesc.Width, 640);
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  const auto grey_at = [&](int x, int y) {
    const GifColorType c = map->Colors[frame.RasterBits[y * 640 + x]];
    return c.Red == 0xAA && c.Green == 0xAA && c.Blue == 0xAA;
  };
  // The cursor waits at the start of row 3, under the prompt's example: the
  // cell's last two of 16 lines, at 400 lines to 480 the canvas's rows 75 and 76.
  for (int x = 0; x < 8; ++x) {
    EXPECT_TRUE(grey_at(x, 75) && grey_at(x, 76)) << "x " << x;
    EXPECT_FALSE(grey_at(x, 74)) << "x " << x;
  }
  DGifCloseFile(gif, &error);
}

TEST_F(RecorderTest, SnapshotHoldsTheIndicesAndThePictureDacAsPalette) {
  const std::string path = (dir_ / "tree.png").string();
  options_.snapshots = {{5780, path}};  // the tree with the first flakes of snow
  options_.until_ms = 5800;
  ASSERT_TRUE(record::Record(options_, record::DesktopFormats()).error.empty());

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  std::vector<png_byte> colormap(PNG_IMAGE_COLORMAP_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, colormap.data()));

  // The picture file's own index at the top-left (row 479 of its bottom-up data).
  std::ifstream bmp(dir_ / "SAPIN640.BMP", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(bmp)), {});
  const auto file_index = [&](int x, int y) {
    return static_cast<unsigned char>(bytes[1078 + (479 - y) * 640 + x]);
  };
  int same = 0;
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 7) same += pixels[y * 640 + x] == file_index(x, y);
  }
  // Only snow flakes may differ from the picture.
  EXPECT_GT(same, 92 * 69 * 95 / 100);
  // Index 0 shows the picture's sky colour (its colour table >> 2, widened).
  const int sky_blue = static_cast<unsigned char>(bytes[54]) >> 2;
  EXPECT_EQ(colormap[2], sky_blue * 255 / 63);
}

TEST_F(RecorderTest, TraceHasTheWaitsModesAndExitCode) {
  options_.trace = (dir_ / "trace.jsonl").string();
  options_.keys_ms = {20'000};  // during the lights
  const record::Outcome outcome = record::Record(options_, record::DesktopFormats());
  ASSERT_TRUE(outcome.error.empty());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_LT(outcome.end_ms, 21'000u);

  std::ifstream in(options_.trace);
  std::string line, last;
  int waits = 0, bios_modes = 0, dac_loads = 0, key_true = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.rfind("{\"t\":", 0), 0u) << line;
    waits += line.find("\"event\":\"wait\"") != std::string::npos;
    bios_modes += line.find("\"event\":\"bios_mode\"") != std::string::npos;
    dac_loads += line.find("\"event\":\"dac\"") != std::string::npos;
    key_true += line.find("\"event\":\"key_waiting\",\"result\":true") != std::string::npos;
    last = line;
  }
  EXPECT_GT(waits, 500);
  EXPECT_GE(bios_modes, 5);  // 13h, back to text, 101h twice (library and picture), text
  EXPECT_EQ(dac_loads, 256);
  EXPECT_EQ(key_true, 1);
  EXPECT_NE(last.find("\"event\":\"exit\",\"code\":0"), std::string::npos) << last;
}

TEST(TraceQuote, ConsoleTextBecomesJsonInUtf8) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\"b\\", R"("a\"b\\")"},
      {"\r\n\x1B", R"("\u000d\u000a\u001b")"},
      {"No\x89l \xDB\x7F", "\"No\u00EBl \u2588\\u007f\""},  // code page 437 ë and █
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(record::TraceWriter::Quote(text), json);
  }
}

}  // namespace
