// Writes our driver file SVGA256.BGI: make-bgi OUTPUT_PATH.
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/bgi_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-bgi OUTPUT_PATH\n");
    return 1;
  }
  const std::vector<std::uint8_t> bytes = platform::WriteBgiFile(platform::Svga256Driver());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-bgi: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
