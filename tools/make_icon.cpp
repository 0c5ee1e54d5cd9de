// Makes the program's icon from our fir-tree picture: the square around the tree,
// scaled down by area and given rounded corners, as PNG files for the desktop and
// as a C++ table for the window's own icon; and the same square of the scene drawn
// as vectors, for the scalable icon.
//   usage: make-icon SAPIN640.BMP OUT_DIR
// writes OUT_DIR/yulecard-48.png, -128.png, -256.png, yulecard.svg and window_icon.inc.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "assets/sapin_painter.h"
#include "assets/write_failure.h"
#include "assets/write_whole_file.h"

namespace {

// The square of the 640x480 picture that holds the tree from the star to the trunk.
constexpr int kCropX = 198;
constexpr int kCropY = 8;
constexpr int kCropSize = 408;
constexpr int kWindowIconSize = 64;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::array<std::uint8_t, 3>> rgb;  // top row first
};

bool ReadBmp(const std::string& path, Picture& picture, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  const auto u16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  };
  if (bytes.size() < 54 + 1024 || bytes[0] != 'B' || bytes[1] != 'M' || u16(28) != 8 ||
      u32(30) != 0) {
    error = "not an uncompressed 8-bit BMP";
    return false;
  }
  picture.width = static_cast<int>(u32(18));
  picture.height = static_cast<int>(u32(22));
  const std::size_t offset = u32(10);
  const std::size_t stride = (static_cast<std::size_t>(picture.width) + 3) / 4 * 4;
  if (picture.width < kCropX + kCropSize || picture.height < kCropY + kCropSize ||
      offset + stride * static_cast<std::size_t>(picture.height) > bytes.size()) {
    error = "too small or cut short";
    return false;
  }
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const std::size_t row = offset + stride * static_cast<std::size_t>(picture.height - 1 - y);
    for (int x = 0; x < picture.width; ++x) {
      const std::size_t entry = 54 + 4 * static_cast<std::size_t>(bytes[row + x]);
      picture.rgb[static_cast<std::size_t>(y) * picture.width + x] = {
          bytes[entry + 2], bytes[entry + 1], bytes[entry]};
    }
  }
  return true;
}

// RGBA, size x size: each pixel the exact area average of the square it covers,
// with corners rounded by a coverage-weighted alpha.
std::vector<std::uint8_t> MakeIcon(const Picture& picture, int size) {
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(size) * size * 4);
  const double scale = static_cast<double>(kCropSize) / size;
  const double radius = size * 0.18;
  for (int ty = 0; ty < size; ++ty) {
    for (int tx = 0; tx < size; ++tx) {
      std::array<double, 3> sum{};
      double weight = 0;
      const double x0 = tx * scale, x1 = (tx + 1) * scale;
      const double y0 = ty * scale, y1 = (ty + 1) * scale;
      for (int sy = static_cast<int>(y0); sy < static_cast<int>(std::ceil(y1)); ++sy) {
        const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
        for (int sx = static_cast<int>(x0); sx < static_cast<int>(std::ceil(x1)); ++sx) {
          const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
          const auto& rgb =
              picture.rgb[static_cast<std::size_t>(kCropY + sy) * picture.width + kCropX + sx];
          for (int c = 0; c < 3; ++c) sum[c] += w * rgb[c];
          weight += w;
        }
      }
      // Coverage of the rounded square, sampled 4x4 within the pixel.
      int inside = 0;
      for (int s = 0; s < 16; ++s) {
        const double px = tx + (s % 4 + 0.5) / 4, py = ty + (s / 4 + 0.5) / 4;
        const double dx = std::max({radius - px, px - (size - radius), 0.0});
        const double dy = std::max({radius - py, py - (size - radius), 0.0});
        inside += dx * dx + dy * dy <= radius * radius;
      }
      std::uint8_t* out = &icon[(static_cast<std::size_t>(ty) * size + tx) * 4];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::lround(sum[c] / weight));
      out[3] = static_cast<std::uint8_t>(std::lround(255.0 * inside / 16));
    }
  }
  return icon;
}

// libpng reports a failure by a long jump back into this function.
bool EncodePng(png_structp png, png_infop info, std::vector<std::uint8_t>& file,
               const std::vector<std::uint8_t>& rgba, int size) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(
      png, &file,
      [](png_structp to, png_bytep data, png_size_t length) {
        auto& out = *static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(to));
        out.insert(out.end(), data, data + length);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<std::size_t>(y) * size * 4]);
  png_write_end(png, info);
  return true;
}

// The PNG file of an icon, or nothing when libpng fails.
std::vector<std::uint8_t> PngFile(const std::vector<std::uint8_t>& rgba, int size) {
  std::vector<std::uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = info != nullptr && EncodePng(png, info, file, rgba, size);
  png_destroy_write_struct(&png, &info);
  if (!ok) file.clear();
  return file;
}

std::vector<std::uint8_t> TableFile(const std::vector<std::uint8_t>& rgba) {
  std::ostringstream out;
  out << "// Made by tools/make_icon.cpp from SAPIN640.BMP; do not edit.\n"
      << "// " << kWindowIconSize << "x" << kWindowIconSize << " RGBA, top row first.\n";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    out << static_cast<int>(rgba[i]) << (i % 16 == 15 ? ",\n" : ",");
  }
  const std::string text = out.str();
  return {text.begin(), text.end()};
}

// The scene's square with the PNG icons' rounded corners, at 256 pixels by default.
std::vector<std::uint8_t> SvgFile() {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- Made by tools/make_icon.cpp from the fir-tree scene; do not edit. -->\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\""
      << kCropX << " " << kCropY << " " << kCropSize << " " << kCropSize << "\">\n"
      << "<title>yulecard</title>\n"
      << "<defs><clipPath id=\"corners\"><rect x=\"" << kCropX << "\" y=\"" << kCropY
      << "\" width=\"" << kCropSize << "\" height=\"" << kCropSize << "\" rx=\"" << kCropSize * 0.18
      << "\"/></clipPath></defs>\n"
      << "<g clip-path=\"url(#corners)\">\n"
      << assets::SapinSceneSvg() << "</g>\n</svg>\n";
  const std::string text = out.str();
  return {text.begin(), text.end()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-icon SAPIN640.BMP OUT_DIR\n");
    return 2;
  }
  Picture picture;
  std::string error;
  if (!ReadBmp(argv[1], picture, error)) {
    std::fprintf(stderr, "make-icon: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::filesystem::path out = argv[2];
  // Each file whole or not at all, so that no half icon is ever seen.
  const auto write = [&](const std::filesystem::path& path,
                         const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) error = assets::CannotWrite(path.string(), "the PNG encoder failed");
    if (bytes.empty() || !assets::WriteWholeFile(path, bytes, error)) {
      std::fprintf(stderr, "make-icon: %s\n", error.c_str());
      return false;
    }
    return true;
  };
  for (const int size : {48, 128, 256}) {
    const std::filesystem::path path = out / ("yulecard-" + std::to_string(size) + ".png");
    if (!write(path, PngFile(MakeIcon(picture, size), size))) return 1;
  }
  if (!write(out / "yulecard.svg", SvgFile())) return 1;
  if (!write(out / "window_icon.inc", TableFile(MakeIcon(picture, kWindowIconSize)))) return 1;
  return 0;
}
