// Scaling and PNG output for the recorder.
#include "capture.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace record {

// Resamples indexed frames and writes them as 8-bit palette PNGs, working on colour indices
// throughout, so no pixel is ever blended. The two halves share no state: a scaled frame can go
// straight to the PNG writer, which wraps its pixels in row pointers for libpng. `in` and `out`
// must be different frames, because the size of `out` is overwritten before `in` is read.
void ScaleTo(const IndexedFrame& in, int width, int height, IndexedFrame& out) {
  out.width = width;
  out.height = height;
  out.palette = in.palette;
  out.pixels.resize(static_cast<std::size_t>(width * height));
  std::vector<int> source_x(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) source_x[static_cast<std::size_t>(x)] = x * in.width / width;
  for (int y = 0; y < height; ++y) {
    // The division comes before the multiplication by the row length, so the offset lands on a
    // row's start: from 200 rows to 480, y = 479 gives row 199.
    const std::uint8_t* row =
        &in.pixels[static_cast<std::size_t>(y * in.height / height * in.width)];
    std::uint8_t* target = &out.pixels[static_cast<std::size_t>(y * width)];
    for (int x = 0; x < width; ++x) target[x] = row[source_x[static_cast<std::size_t>(x)]];
  }
}

namespace {

// Releases the libpng structs, then the file, on every return.
struct PngFile {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};

bool WritePalettePng(const std::string& path, int width, int height,
                     const std::vector<png_color>& palette, const std::vector<png_bytep>& rows,
                     std::string& error) {
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) {
    error = "cannot write " + path;
    return false;
  }
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png) out.info = png_create_info_struct(out.png);
  // A libpng error in any call below jumps back here with a nonzero value; the null test comes
  // first because png_jmpbuf needs a valid struct.
  if (!out.info || setjmp(png_jmpbuf(out.png))) {
    error = "cannot write " + path;
    return false;
  }
  png_init_io(out.png, out.file);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(out.png, out.info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(out.png, out.info);
  png_write_image(out.png, const_cast<png_bytepp>(rows.data()));
  png_write_end(out.png, nullptr);
  // A full disk shows only when the buffered rest goes out, at the close.
  const bool flushed = std::fflush(out.file) == 0 && !std::ferror(out.file);
  const int closed = std::fclose(out.file);
  // Keeps the destructor from closing the file a second time.
  out.file = nullptr;
  if (!flushed || closed != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const IndexedFrame& frame, std::string& error) {
  std::vector<png_color> palette(256);
  for (std::size_t i = 0; i < 256; ++i) {
    // The casts keep the low byte: 0x00123456 becomes 0x12, 0x34, 0x56.
    palette[i] = png_color{static_cast<png_byte>(frame.palette[i] >> 16),
                           static_cast<png_byte>(frame.palette[i] >> 8),
                           static_cast<png_byte>(frame.palette[i])};
  }
  // The rows point into the frame's own pixels, so it must stay unchanged until the write returns.
  std::vector<png_bytep> rows(static_cast<std::size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(&frame.pixels[static_cast<std::size_t>(y * frame.width)]);
  }
  return WritePalettePng(path, frame.width, frame.height, palette, rows, error);
}

}  // namespace record
