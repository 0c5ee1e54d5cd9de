// Checks the fir-tree picture the build paints: its file layout, that the bulbs
// land on the tree, that snow and bulbs find the colours they need, and that the
// painter writes the same bytes every time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "winter/light_data.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kPixelOffset = 1078;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

fs::path ToolPath() {
  return fs::path(YULE_RUN_DIR) / ".." / "tools" / "make-sapin";
}

// Runs the painter with the given arguments; gives its exit code and what it said on stderr.
int RunTool(const std::string& args, const fs::path& stderr_file, std::string* said) {
  const std::string command =
      "\"" + ToolPath().string() + "\" " + args + " 2>\"" + stderr_file.string() + "\"";
  const int status = std::system(command.c_str());
  const std::vector<std::uint8_t> text = ReadAll(stderr_file);
  *said = std::string(text.begin(), text.end());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SapinPicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { file_ = ReadAll(fs::path(YULE_RUN_DIR) / "SAPIN640.BMP"); }

  int Pixel(int x, int y) const {
    return file_[kPixelOffset + static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x];
  }
  std::array<int, 3> Colour(int index) const {  // red, green, blue
    const std::size_t at = 54 + 4 * static_cast<std::size_t>(index);
    return {file_[at + 2], file_[at + 1], file_[at]};
  }
  bool Greenish(int index) const {
    const auto [r, g, b] = Colour(index);
    return g > r && g > b;
  }

  static std::vector<std::uint8_t> file_;
};

std::vector<std::uint8_t> SapinPicture::file_;

TEST_F(SapinPicture, HeadersDescribeA640By480PictureWith256Colours) {
  ASSERT_EQ(file_.size(), kPixelOffset + kWidth * kHeight);
  EXPECT_EQ(file_[0], 'B');
  EXPECT_EQ(file_[1], 'M');
  const struct {
    std::size_t at;
    int size;
    std::uint32_t value;
  } fields[] = {
      {2, 4, kPixelOffset + kWidth * kHeight},  // file size
      {6, 4, 0},                                // reserved
      {10, 4, kPixelOffset},                    // pixel data offset
      {14, 4, 40},                              // info header size
      {18, 4, kWidth},
      {22, 4, kHeight},  // positive: bottom row first
      {26, 2, 1},        // planes
      {28, 2, 8},        // bits per pixel
      {30, 4, 0},        // no compression
      {34, 4, kWidth * kHeight},
      {46, 4, 256},  // colours used
      {50, 4, 0},    // important colours
  };
  for (const auto& f : fields) {
    EXPECT_EQ(Le(file_, f.at, f.size), f.value) << "field at offset " << f.at;
  }
  for (int i = 0; i < 256; ++i) EXPECT_EQ(file_[54 + 4 * i + 3], 0) << "colour " << i;
}

TEST_F(SapinPicture, PaletteGivesSkySnowAndDistinctBrightBulbs) {
  ASSERT_EQ(file_.size(), kPixelOffset + kWidth * kHeight);
  const auto [sky_r, sky_g, sky_b] = Colour(0);
  EXPECT_GT(sky_b, sky_r);
  EXPECT_GT(sky_b, sky_g);
  EXPECT_GT(sky_r + sky_g + sky_b, 0) << "the night sky is deep blue, not black";
  EXPECT_LT(sky_r + sky_g + sky_b, 150);
  EXPECT_EQ(Colour(15), (std::array<int, 3>{255, 255, 255}));
  EXPECT_NE(Colour(8), Colour(0));
  EXPECT_TRUE(Greenish(2));
  // Only the top 6 bits reach the DAC: compare the colours as the screen shows them.
  const int bulbs[] = {1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 15};
  for (const int a : bulbs) {
    const auto ca = Colour(a);
    EXPECT_GE(std::max({ca[0], ca[1], ca[2]}), 200) << "bulb colour " << a << " is dim";
    for (const int b : bulbs) {
      if (b <= a) continue;
      const auto cb = Colour(b);
      int distance = 0;
      for (int k = 0; k < 3; ++k) distance += std::abs((ca[k] >> 2) - (cb[k] >> 2));
      EXPECT_GE(distance, 20) << "bulb colours " << a << " and " << b << " look alike";
    }
  }
}

TEST_F(SapinPicture, SceneUsesOnlySkyTreeGreenAndSceneShades) {
  ASSERT_EQ(file_.size(), kPixelOffset + kWidth * kHeight);
  std::array<int, 256> count{};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) ++count[Pixel(x, y)];
  }
  for (int i = 1; i < 16; ++i) {
    if (i == 2) continue;
    EXPECT_EQ(count[i], 0) << "colour " << i << " is the show's, not the scene's";
  }
  // The lower part of the picture is all ground and tree: no open sky for the snow to clear.
  for (int y = 410; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) ASSERT_NE(Pixel(x, y), 0) << x << "," << y;
  }
}

TEST_F(SapinPicture, EveryBulbSquareLiesOnGreenBranches) {
  ASSERT_EQ(file_.size(), kPixelOffset + kWidth * kHeight);
  for (const winter::LightPosition& bulb : winter::LightPositions) {
    for (int y = bulb.y; y < bulb.y + winter::kLightSize; ++y) {
      for (int x = bulb.x; x < bulb.x + winter::kLightSize; ++x) {
        const int index = Pixel(x, y);
        ASSERT_TRUE(index == 2 || (index >= 16 && Greenish(index)))
            << "bulb at " << bulb.x << "," << bulb.y << ": pixel " << x << "," << y << " is "
            << index;
      }
    }
  }
  // Most of the tree is its main green, which the bulbs' corners are drawn in.
  int green = 0, main_green = 0;
  for (int y = 60; y < 400; ++y) {
    for (int x = 200; x < 600; ++x) {
      const int index = Pixel(x, y);
      if (index == 2 || (index >= 16 && Greenish(index))) ++green, main_green += index == 2;
    }
  }
  EXPECT_GT(main_green * 2, green);
}

TEST_F(SapinPicture, OpenSkyBesideTheTreeIsFlatColourZero) {
  ASSERT_EQ(file_.size(), kPixelOffset + kWidth * kHeight);
  // In each row above the hills, walk out from the tree's outline on both sides:
  // the sky meets the branches directly, and stays colour 0 but for a few stars.
  int sky = 0, other = 0;
  for (int y = 70; y < 280; ++y) {
    int left = -1, right = -1;
    for (int x = 0; x < kWidth; ++x) {
      const int index = Pixel(x, y);
      if (index == 2 || (index >= 16 && Greenish(index))) {
        if (left < 0) left = x;
        right = x;
      }
    }
    ASSERT_GE(left, 0) << "no tree in row " << y;
    // Snow lying on the outermost branches is part of the outline too.
    while (Pixel(left - 1, y) != 0) --left;
    while (Pixel(right + 1, y) != 0) ++right;
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(Pixel(left - k, y), 0) << left - k << "," << y;
      EXPECT_EQ(Pixel(right + k, y), 0) << right + k << "," << y;
    }
    for (int x = 150; x < kWidth; ++x) {
      if (x >= left && x <= right) continue;
      ++(Pixel(x, y) == 0 ? sky : other);
    }
  }
  EXPECT_GT(sky, 40 * other);
}

TEST(SapinPainter, WritesTheSameBytesEveryRun) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "painter not found at " << ToolPath();
  const fs::path dir = fs::temp_directory_path() / ("sapin_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string said;
  ASSERT_EQ(RunTool("\"" + (dir / "A.BMP").string() + "\"", dir / "err.txt", &said), 0) << said;
  ASSERT_EQ(RunTool("\"" + (dir / "B.BMP").string() + "\"", dir / "err.txt", &said), 0) << said;
  const std::vector<std::uint8_t> first = ReadAll(dir / "A.BMP");
  EXPECT_EQ(first.size(), kPixelOffset + kWidth * kHeight);
  EXPECT_TRUE(first == ReadAll(dir / "B.BMP"));
  EXPECT_TRUE(first == ReadAll(fs::path(YULE_RUN_DIR) / "SAPIN640.BMP"));
  fs::remove_all(dir);
}

TEST(SapinPainter, ReportsAFileItCannotWriteAndLeavesNothing) {
  ASSERT_TRUE(fs::exists(ToolPath())) << "painter not found at " << ToolPath();
  const fs::path dir = fs::temp_directory_path() / ("sapin_fail_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path missing = dir / "no_such_folder" / "SAPIN640.BMP";
  std::string said;
  EXPECT_EQ(RunTool("\"" + missing.string() + "\"", dir / "err.txt", &said), 1);
  EXPECT_NE(said.find("cannot write"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(fs::exists(missing));
  // A folder in the way of the output file.
  EXPECT_EQ(RunTool("\"" + dir.string() + "\"", dir / "err.txt", &said), 1);
  EXPECT_NE(said.find("cannot write"), std::string::npos) << said;
  // No output named at all.
  EXPECT_EQ(RunTool("", dir / "err.txt", &said), 2);
  EXPECT_NE(said.find("usage"), std::string::npos) << said;
  fs::remove_all(dir);
}

}  // namespace
