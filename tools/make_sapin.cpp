// Writes the fir-tree picture that the show loads: make-sapin OUTPUT_PATH.
#include <iostream>
#include <string>
#include <vector>

#include "assets/sapin_painter.h"
#include "assets/write_whole_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-sapin OUTPUT_PATH\n";
    return 2;
  }
  const std::string path = argv[1];
  std::string error;
  if (!assets::WriteWholeFile(path, assets::PaintSapinBmp(), error)) {
    std::cerr << "make-sapin: " << error << "\n";
    return 1;
  }
  return 0;
}
