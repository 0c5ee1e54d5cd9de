// Indexed PNG files through libpng, written through our own stream so that a
// failed write keeps its errno for the message.
#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "assets/write_failure.h"

namespace record {
namespace {

// Turns an indexed frame into an 8-bit palette PNG on disk. WriteIndexedPng converts the palette
// and points rows into the frame, WritePalettePng feeds them to libpng, and Write hands the
// encoded bytes to stdio. A failed write leaves its errno in PngFile, then png_error reaches
// Complain, which jumps back to the setjmp where the reason is made; PngFile's destructor releases
// whatever is still held on return.
struct PngFile {
  std::FILE* file = nullptr;
  int error = 0;  // the first failed write's errno
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};

void Write(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<PngFile*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, out->file) != size) {
    // A short write that set no errno still needs a nonzero code, so EIO stands in.
    out->error = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void Flush(png_structp png) {
  auto* out = static_cast<PngFile*>(png_get_io_ptr(png));
  if (std::fflush(out->file) != 0) {
    out->error = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

// libpng's complaints become the reason, not lines of their own on standard error.
void Complain(png_structp png, png_const_charp) {
  // libpng requires that its error handler not return, so control goes to the setjmp in
  // WritePalettePng.
  png_longjmp(png, 1);
}

void Ignore(png_structp, png_const_charp) {}

bool WritePalettePng(const std::string& path, int width, int height,
                     const std::vector<png_color>& palette, const std::vector<png_bytep>& rows,
                     std::string& reason) {
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) {
    reason = assets::ErrnoText(errno);
    return false;
  }
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Complain, Ignore);
  if (out.png) out.info = png_create_info_struct(out.png);
  // One test covers both allocations, since info stays null when png could not be created.
  if (!out.info) {
    reason = assets::ErrnoText(ENOMEM);
    return false;
  }
  // Must come before the first call that can fail through Complain.
  if (setjmp(png_jmpbuf(out.png))) {
    reason = assets::ErrnoText(out.error);
    return false;
  }
  png_set_write_fn(out.png, &out, Write, Flush);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(out.png, out.info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(out.png, out.info);
  png_write_image(out.png, const_cast<png_bytepp>(rows.data()));
  png_write_end(out.png, nullptr);
  // A full disk shows only when the buffered rest goes out, at the close.
  int failure =
      std::fflush(out.file) != 0 || std::ferror(out.file) ? (errno != 0 ? errno : EIO) : 0;
  if (std::fclose(out.file) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  // The stream is gone even if fclose failed, so the destructor must not close it again.
  out.file = nullptr;
  if (failure != 0) {
    reason = assets::ErrnoText(failure);
    return false;
  }
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const IndexedFrame& frame, std::string& reason) {
  std::vector<png_color> palette(256);
  for (std::size_t i = 0; i < 256; ++i) {
    // Each entry is 0xRRGGBB and the cast keeps the low byte: 0x12AB34 gives 0x12, 0xAB, 0x34.
    palette[i] = png_color{static_cast<png_byte>(frame.palette[i] >> 16),
                           static_cast<png_byte>(frame.palette[i] >> 8),
                           static_cast<png_byte>(frame.palette[i])};
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    // Rows are not copied, so frame must outlive the call; at width 640, row 2 starts at pixel
    // 1280.
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(&frame.pixels[static_cast<std::size_t>(y * frame.width)]);
  }
  return WritePalettePng(path, frame.width, frame.height, palette, rows, reason);
}

}  // namespace record
