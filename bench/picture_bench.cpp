// How long the picture phase takes on the virtual machine: the staged fir tree,
// a bare header that claims 32767×32767, and a whole 1024×768 picture.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "picture/picture_reader.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/show_paths.h"
#include "show/show_sequence.h"

namespace {

// Builds two BMP files in a scratch folder, then times the picture program on them and on the
// staged picture in the run folder. Each timing uses a new host and machine, so no run inherits
// the video mode or files of the one before. An odd number of runs makes the median a real sample:
// sorted, index 5 / 2 = 2 is the third of five.
constexpr int kRuns = 5;

// Lowest byte first, as BMP fields are stored: 1078 (436h) becomes 36 04 00 00.
void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An 8-bit BMP with a grey colour table; rows of a diagonal pattern if asked for.
std::vector<std::uint8_t> BmpFile(std::int32_t width, std::int32_t height, bool with_pixels) {
  std::vector<std::uint8_t> bytes = {'B', 'M'};
  Put32(bytes, 0);
  Put32(bytes, 0);
  // Where the pixels start: 14 bytes of file header, 40 of info header and 256 × 4 of colour
  // table.
  Put32(bytes, 1078);
  Put32(bytes, 40);
  Put32(bytes, static_cast<std::uint32_t>(width));
  Put32(bytes, static_cast<std::uint32_t>(height));
  // Two 16-bit fields in one write: 00080001h goes out as 01 00 08 00.
  Put32(bytes, 1 | (8 << 16));  // one plane, 8 bits per pixel
  // Among these, compression 0 means plain pixels and a colour count of 0 means all 256.
  for (int i = 0; i < 6; ++i) Put32(bytes, 0);
  for (int i = 0; i < 256; ++i) {
    const auto grey = static_cast<std::uint8_t>(i);
    bytes.insert(bytes.end(), {grey, grey, grey, 0});
  }
  if (with_pixels) {
    for (std::int32_t row = 0; row < height; ++row) {
      for (std::int32_t x = 0; x < width; ++x) bytes.push_back(static_cast<std::uint8_t>(x + row));
    }
  }
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The picture `name` at the root of drive C: = `folder`, shown kRuns times.
void Measure(const char* label, const std::filesystem::path& folder, const char* name) {
  if (!std::filesystem::exists(folder / name)) {
    std::printf("%-40s skipped: %s not found in %s\n", label, name, folder.c_str());
    return;
  }
  std::vector<double> times_ms;
  int code = 0;
  platform::VideoMode mode;
  for (int i = 0; i < kRuns; ++i) {
    platform::VirtualHost host;
    platform::Machine machine(host, folder, folder);
    // Started after the machine is built, so its construction stays out of the figure.
    const auto start = std::chrono::steady_clock::now();
    code = platform::RunProgram(machine, [name] {
      show::PictureDir = "C:\\";
      show::PictureName = name;
      picture::ShowPicture();
    });
    times_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // Read while this run's machine still exists; the mode and exit code printed are the last
    // run's.
    mode = machine.video.mode();
  }
  std::sort(times_ms.begin(), times_ms.end());
  std::printf("%-40s %8.2f ms (median of %d, min %.2f), mode %Xh %dx%d, exit code %d\n", label,
              times_ms[kRuns / 2], kRuns, times_ms[0], mode.number, mode.width, mode.height, code);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path run_dir = argc > 1 ? argv[1] : YULE_RUN_DIR;
  std::random_device random;
  // The random suffix keeps benches running at once out of each other's folder.
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                        ("yulecard-picture-bench-" + std::to_string(random()));
  std::filesystem::create_directories(scratch);
  // 1078 bytes in all, with no pixel behind the claimed size.
  WriteFile(scratch / "HUGE.BMP", BmpFile(32767, 32767, false));
  WriteFile(scratch / "XGA.BMP", BmpFile(1024, 768, true));

  Measure("staged SAPIN640.BMP", run_dir, "SAPIN640.BMP");
  Measure("header only, claims 32767x32767", scratch, "HUGE.BMP");
  Measure("whole 1024x768", scratch, "XGA.BMP");

  std::error_code ignored;
  // With an error code passed, a failed clean-up doesn't throw after the results are out.
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
