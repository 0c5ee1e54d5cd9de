// Photo files the card maker's tests make themselves with libvips: each kind a
// phone, a camera or a careless user hands over.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace photo_files {

using Bytes = std::vector<std::uint8_t>;

inline void StartVips() {
  static const bool started = VIPS_INIT("make_tests") == 0;
  (void)started;
}

// A width x height sRGB picture, its top half `top` and bottom half `bottom`.
inline VipsImage* TwoHalves(int width, int height, std::array<std::uint8_t, 3> top,
                            std::array<std::uint8_t, 3> bottom) {
  StartVips();
  auto* pixels = static_cast<std::uint8_t*>(g_malloc(static_cast<std::size_t>(width) * height * 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto& c = y < height / 2 ? top : bottom;
      std::copy(c.begin(), c.end(), pixels + (static_cast<std::size_t>(y) * width + x) * 3);
    }
  }
  VipsImage* image = vips_image_new_from_memory_copy(
      pixels, static_cast<std::size_t>(width) * height * 3, width, height, 3, VIPS_FORMAT_UCHAR);
  g_free(pixels);
  return image;
}

// Runs a vips step on `image`, dropping the input: the output.
template <typename Step>
VipsImage* Then(VipsImage* image, Step step) {
  VipsImage* out = nullptr;
  if (step(image, &out) != 0) out = nullptr;
  g_object_unref(image);
  return out;
}

inline bool Save(VipsImage* image, const std::filesystem::path& path, const char* saver) {
  int code = -1;
  const std::string name = path.string();
  if (std::string(saver) == "jpeg") code = vips_jpegsave(image, name.c_str(), "Q", 92, nullptr);
  if (std::string(saver) == "jpeg-bare")
    code = vips_jpegsave(image, name.c_str(), "Q", 92, "strip", TRUE, nullptr);
  if (std::string(saver) == "png") code = vips_pngsave(image, name.c_str(), nullptr);
  if (std::string(saver) == "tiff") code = vips_tiffsave(image, name.c_str(), nullptr);
  if (std::string(saver) == "webp") code = vips_webpsave(image, name.c_str(), nullptr);
  if (std::string(saver) == "heic") code = vips_heifsave(image, name.c_str(), nullptr);
  if (std::string(saver) == "avif")
    code = vips_heifsave(image, name.c_str(), "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1,
                         nullptr);
  g_object_unref(image);
  vips_error_clear();
  return code == 0;
}

inline Bytes Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void PutBig32(Bytes& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A small PNG whose header claims width x height, its checksum made right.
inline void ClaimPngSize(const std::filesystem::path& path, std::uint32_t width,
                         std::uint32_t height) {
  Bytes bytes = Read(path);
  PutBig32(bytes, 16, width);
  PutBig32(bytes, 20, height);
  PutBig32(bytes, 29, Crc32(bytes.data() + 12, 17));  // over "IHDR" and its 13 bytes
  Write(path, bytes);
}

// A small baseline JPEG whose frame header claims width x height.
inline void ClaimJpegSize(const std::filesystem::path& path, std::uint16_t width,
                          std::uint16_t height) {
  Bytes bytes = Read(path);
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<std::uint8_t>(height);
      bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  Write(path, bytes);
}

}  // namespace photo_files
