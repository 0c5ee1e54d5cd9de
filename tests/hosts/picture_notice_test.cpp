// The word before the show about the start folder's picture.
#include "hosts/common/picture_notice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/sapin_painter.h"

namespace {

namespace fs = std::filesystem;

// Writes variants of one BMP into a temporary folder and checks what hosts::PictureNotice says of
// each. The good bytes come from the painter, and Put32 patches little-endian header fields in
// copies of them. The cases share one file name, so each round removes the last one's file first.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

TEST(PictureNotice, SaysWhatTheViewerWillSeeOnlyForAPictureThatIsNotAsMeant) {
  const fs::path dir =
      fs::temp_directory_path() / ("yulecard-notice-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  const std::vector<std::uint8_t> good = assets::PaintSapinBmp();
  std::vector<std::uint8_t> rle8 = good;
  // Offset 30 is the BMP compression field, where 1 means RLE8; the pixel bytes themselves stay as
  // they were.
  Put32(rle8, 30, 1);
  // 320×200 with all its pixels: drawn whole, but the bulbs miss it.
  std::vector<std::uint8_t> small(good.begin(), good.begin() + 1078 + 320 * 200);
  // Offsets 18 and 22 are width and height; the 1078 bytes kept before the pixels are 54 of
  // headers and 1024 of palette.
  Put32(small, 18, 320);
  Put32(small, 22, 200);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bytes;  // nullptr: no picture
    const char* says;                        // empty: nothing said
  } cases[] = {
      {"good", &good, ""},
      {"absent", nullptr, ""},
      {"compressed", &rle8, "it is compressed (RLE8); the show draws it as it reads it"},
      {"small", &small, "it is 320×200 pixels, not 640×480"},
      {"unreadable", nullptr, ""},  // its read fails: the show reports that itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "sapin640.bmp");
    // This link can be opened, but reading from address 0 fails, even for root, whom file
    // permissions would not stop.
    if (std::string(c.name) == "unreadable")
      fs::create_symlink("/proc/self/mem", dir / "sapin640.bmp");
    if (c.bytes) {
      std::ofstream(dir / "sapin640.bmp", std::ios::binary)
          .write(reinterpret_cast<const char*>(c.bytes->data()),
                 static_cast<std::streamsize>(c.bytes->size()));
    }
    const std::string notice = hosts::PictureNotice({dir, {}});
    if (*c.says == '\0') {
      EXPECT_EQ(notice, "");
    } else {
      // rfind from position 0 can match only at the start, so the notice must begin with the path.
      EXPECT_EQ(notice.rfind((dir / "sapin640.bmp").string() + ": ", 0), 0u) << notice;
      EXPECT_NE(notice.find(c.says), std::string::npos) << notice;
      EXPECT_NE(notice.find("yulecard-make --photo FILE -o FOLDER/"), std::string::npos);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
