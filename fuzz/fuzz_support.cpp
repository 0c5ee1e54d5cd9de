// The scratch drive and the failure report of the fuzz targets.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace fuzzing {
namespace {

std::filesystem::path* g_drive = nullptr;

void RemoveScratchDrive() {
  std::error_code ignored;
  std::filesystem::remove_all(*g_drive, ignored);
}

}  // namespace

const std::filesystem::path& ScratchDrive() {
  if (g_drive == nullptr) {
    std::random_device random;
    g_drive = new std::filesystem::path(
        std::filesystem::temp_directory_path() /
        ("yulecard-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(random())));
    std::filesystem::create_directories(*g_drive);
    std::atexit(RemoveScratchDrive);
  }
  return *g_drive;
}

void WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(ScratchDrive() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write the scratch file");
}

void Fail(const char* what) {
  // Straight to the descriptor: a target may have pointed the stderr stream elsewhere.
  const std::string message = std::string("fuzz invariant broken: ") + what + "\n";
  [[maybe_unused]] const ssize_t written = write(2, message.data(), message.size());
  std::abort();
}

}  // namespace fuzzing
