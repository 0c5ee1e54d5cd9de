// The single-file card carries no files: as the program starts, it writes the
// driver file and paints the picture into the page's file system, with the
// same code the native build makes them with. Painting takes a fraction of a
// second and keeps the card smaller than carrying the picture would.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/bgi_file.h"

#define YULE_SAPIN_NO_MAIN
#include "make_sapin.cpp"

namespace {

bool WriteShowFile(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) std::fprintf(stderr, "yulecard: cannot write %s\n", path);
  return static_cast<bool>(file);
}

// Before the page can start the show: the module's constructors run once the
// file system is up.
const bool g_assets_written = [] {
  mkdir("/show", 0755);
  return WriteShowFile("/show/SVGA256.BGI", platform::WriteBgiFile(platform::Svga256Driver())) &&
         WriteShowFile("/show/SAPIN640.BMP", sapin::EncodeBmp(sapin::PaintSapin()));
}();

}  // namespace
