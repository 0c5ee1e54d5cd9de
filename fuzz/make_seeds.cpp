// Writes the seed corpora of the fuzz targets from our own code:
//   make-fuzz-seeds OUT_DIR [PICTURE.BMP]
// OUT_DIR/picture gets small BMPs built here (and a copy of the picture given,
// normally the fir tree the build paints), OUT_DIR/bgi our driver file and
// variants of it behind the target's options byte, OUT_DIR/console key sequences.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bgi_file.h"
#include "support/bmp_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An 8-bit BMP with a grey ramp palette and `pixel_bytes` bytes of pixels
// (as many as the size claims unless told otherwise).
Bytes Bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::size_t pixel_bytes) {
  Bytes bytes = testing_bmp::Header(width, height, bits, testing_bmp::Grey,
                                    static_cast<std::uint32_t>(1078 + pixel_bytes));
  for (std::size_t i = 0; i < pixel_bytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  return bytes;
}

// Key presses as the console target reads them: a header (output, keys per
// wait, cursor column and row), then (scan code, character) pairs.
Bytes Keys(std::uint8_t output, std::uint8_t burst, const std::string& typed,
           std::uint8_t column = 0, std::uint8_t row = 0) {
  Bytes bytes = {output, burst, column, row};
  for (char c : typed) {
    const auto character = static_cast<std::uint8_t>(c);
    bytes.push_back(character == '\r' ? 0x1C : character == '\b' ? 0x0E : 0x10);
    bytes.push_back(character);
  }
  return bytes;
}

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make-fuzz-seeds OUT_DIR [PICTURE.BMP]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  for (const char* target : {"picture", "bgi", "console"}) {
    std::filesystem::create_directories(out / target);
  }
  bool ok = true;

  const std::filesystem::path picture = out / "picture";
  ok &= Write(picture / "small-4x3.bmp", Bmp(4, 3, 8, 12));
  ok &= Write(picture / "vga-640x480-short.bmp", Bmp(640, 480, 8, 3000));
  ok &= Write(picture / "huge-32767-bare.bmp", Bmp(32767, 32767, 8, 0));
  ok &= Write(picture / "wide-1500x300.bmp", Bmp(1500, 300, 8, 1500 * 5 + 3));
  ok &= Write(picture / "negative-height.bmp", Bmp(640, -480, 8, 16));
  ok &= Write(picture / "truecolour.bmp", Bmp(8, 8, 24, 192));
  ok &= Write(picture / "signature-only.bmp", Bytes{'B', 'M'});
  if (argc == 3) {
    std::error_code error;
    std::filesystem::copy_file(argv[2], picture / "staged.bmp",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) std::fprintf(stderr, "no copy of %s: %s\n", argv[2], error.message().c_str());
  }

  // Options byte: bit 0 fixes the checksum, bits 1-3 the mode asked for.
  const std::filesystem::path bgi = out / "bgi";
  const Bytes driver = platform::WriteBgiFile(platform::Svga256Driver());
  for (std::uint8_t options : {0x04, 0x00, 0x05, 0x0A}) {
    Bytes seed = {options};
    seed.insert(seed.end(), driver.begin(), driver.end());
    ok &= Write(bgi / ("svga256-" + std::to_string(options)), seed);
  }
  platform::BgiDriver odd{"SVGA256", {{2, 1024, 1024, 0x105}, {0, 1, 1, 0x03}}};
  Bytes odd_seed = {0x04};
  const Bytes odd_file = platform::WriteBgiFile(odd);
  odd_seed.insert(odd_seed.end(), odd_file.begin(), odd_file.end());
  ok &= Write(bgi / "odd-geometry", odd_seed);
  platform::BgiDriver full{"ABCDEFGH", {}};
  for (std::uint16_t m = 0; m < 16; ++m) full.modes.push_back({m, 320, 200, 0x13});
  Bytes full_seed = {0x01};
  const Bytes full_file = platform::WriteBgiFile(full);
  full_seed.insert(full_seed.end(), full_file.begin(), full_file.end());
  ok &= Write(bgi / "sixteen-modes", full_seed);
  Bytes next_version = {0x01};
  next_version.insert(next_version.end(), driver.begin(), driver.end());
  next_version[1 + 8] = 2;
  ok &= Write(bgi / "version-2", next_version);

  const std::filesystem::path console = out / "console";
  ok &= Write(console / "name-and-path", Keys(0, 1, "tree\rc:\\images\r"));
  ok &= Write(console / "backspaces", Keys(1, 4, "\b\bab\bc\r\r"));
  ok &= Write(console / "long-line", Keys(2, 15, std::string(300, 'x') + "\r"));
  ok &= Write(console / "scrolling", Keys(3, 32, std::string(40, '\r'), 79, 24));
  ok &= Write(console / "ctrl-c", Keys(0, 2, "ab\x03", 200, 200));
  Bytes extended = Keys(1, 3, "a");
  extended.insert(extended.end(), {0x48, 0x00, 0x01, 0x1B, 0x1C, 0x0D});  // Up, Escape, Enter
  ok &= Write(console / "extended-keys", extended);
  Bytes break_word = Keys(0, 1, "x");
  break_word.insert(break_word.end(), {0x00, 0x00});  // the zero word the BIOS stores
  ok &= Write(console / "break-word", break_word);
  Bytes ctrl_break = Keys(1, 3, "ab\rcd");
  ctrl_break.insert(ctrl_break.end(), {0x46, 0x00, 0x10, 'e'});  // the break itself
  ok &= Write(console / "ctrl-break", ctrl_break);
  return ok ? 0 : 1;
}
