// Frame capture, scaling and PNG output for the recorder.
#include "capture.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "platform/fonts.h"

namespace record {

void Capture(const platform::VideoAdapter& video, IndexedFrame& frame) {
  for (int i = 0; i < 256; ++i) {
    const platform::DacColor c = video.Dac(static_cast<std::uint8_t>(i));
    frame.palette[static_cast<std::size_t>(i)] = (std::uint32_t{platform::WidenDac(c.red)} << 16) |
                                                 (std::uint32_t{platform::WidenDac(c.green)} << 8) |
                                                 platform::WidenDac(c.blue);
  }
  const platform::VideoMode& mode = video.mode();
  if (!mode.text) {
    frame.width = mode.width;
    frame.height = mode.height;
    const auto memory = video.memory();
    frame.pixels.assign(memory.begin(), memory.begin() + mode.width * mode.height);
    return;
  }
  frame.width = platform::kTextColumns * 8;
  frame.height = platform::kTextRows * 16;
  frame.pixels.assign(static_cast<std::size_t>(frame.width * frame.height), 0);
  for (int row = 0; row < platform::kTextRows; ++row) {
    for (int column = 0; column < platform::kTextColumns; ++column) {
      const platform::TextCell cell = video.Cell(column, row);
      const auto glyph = platform::Glyph8x16(cell.character);
      const std::uint8_t fg = cell.attribute & 0x0F;
      const std::uint8_t bg = (cell.attribute >> 4) & 0x07;
      for (int y = 0; y < 16; ++y) {
        std::uint8_t* out =
            &frame.pixels[static_cast<std::size_t>((row * 16 + y) * frame.width + column * 8)];
        for (int x = 0; x < 8; ++x)
          out[x] = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

void ScaleTo(const IndexedFrame& in, int width, int height, IndexedFrame& out) {
  out.width = width;
  out.height = height;
  out.palette = in.palette;
  out.pixels.resize(static_cast<std::size_t>(width * height));
  std::vector<int> source_x(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) source_x[static_cast<std::size_t>(x)] = x * in.width / width;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row =
        &in.pixels[static_cast<std::size_t>(y * in.height / height * in.width)];
    std::uint8_t* target = &out.pixels[static_cast<std::size_t>(y * width)];
    for (int x = 0; x < width; ++x) target[x] = row[source_x[static_cast<std::size_t>(x)]];
  }
}

namespace {

struct PngFile {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};

bool WritePng(const std::string& path, int width, int height, int color_type,
              const std::vector<png_color>* palette, const std::vector<png_bytep>& rows,
              std::string& error) {
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) {
    error = "cannot write " + path;
    return false;
  }
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png) out.info = png_create_info_struct(out.png);
  if (!out.info || setjmp(png_jmpbuf(out.png))) {
    error = "cannot write " + path;
    return false;
  }
  png_init_io(out.png, out.file);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(out.png, out.info, palette->data(), static_cast<int>(palette->size()));
  png_write_info(out.png, out.info);
  png_write_image(out.png, const_cast<png_bytepp>(rows.data()));
  png_write_end(out.png, nullptr);
  if (std::fflush(out.file) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const IndexedFrame& frame, std::string& error) {
  std::vector<png_color> palette(256);
  for (std::size_t i = 0; i < 256; ++i) {
    palette[i] = png_color{static_cast<png_byte>(frame.palette[i] >> 16),
                           static_cast<png_byte>(frame.palette[i] >> 8),
                           static_cast<png_byte>(frame.palette[i])};
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(&frame.pixels[static_cast<std::size_t>(y * frame.width)]);
  }
  return WritePng(path, frame.width, frame.height, PNG_COLOR_TYPE_PALETTE, &palette, rows, error);
}

bool WriteRgbPng(const std::string& path, const platform::RgbFrame& frame, std::string& error) {
  std::vector<png_byte> rgb(static_cast<std::size_t>(frame.width * frame.height * 3));
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    rgb[i * 3] = static_cast<png_byte>(frame.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<png_byte>(frame.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<png_byte>(frame.pixels[i]);
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    rows[static_cast<std::size_t>(y)] = &rgb[static_cast<std::size_t>(y * frame.width * 3)];
  }
  return WritePng(path, frame.width, frame.height, PNG_COLOR_TYPE_RGB, nullptr, rows, error);
}

}  // namespace record
