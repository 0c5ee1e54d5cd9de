// Writes our driver file SVGA256.BGI: make-bgi OUTPUT_PATH.
#include <cstdio>
#include <string>
#include <vector>

#include "assets/write_whole_file.h"
#include "platform/bgi_file.h"

// Builds the whole driver image in memory before the output path is used, then writes it in one
// call; wrong usage and a failed write both exit with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-bgi OUTPUT_PATH\n");
    return 1;
  }
  const std::vector<std::uint8_t> bytes = platform::WriteBgiFile(platform::Svga256Driver());
  std::string error;
  if (!assets::WriteWholeFile(argv[1], bytes, error)) {
    std::fprintf(stderr, "make-bgi: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
