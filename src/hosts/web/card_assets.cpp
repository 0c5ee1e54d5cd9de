// The single-file card carries no driver file: as the program starts, it
// writes it into the page's file system with the same code the native build
// makes it with. The picture comes with the card's data, deflated (60 KB):
// painting it here took 0.2 s of the card's start, before it was ready.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "assets/write_whole_file.h"
#include "platform/bgi_file.h"
#include "web_host.h"

namespace {

bool WriteShowFile(const char* name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = hosts::ShowFile(name);
  std::string error;
  if (assets::WriteWholeFile(path, bytes, error)) return true;
  std::fprintf(stderr, "yulecard: %s\n", error.c_str());
  return false;
}

// Before the page can start the show: the module's constructors run once the
// file system is up.
[[maybe_unused]] const bool g_assets_written = [] {
  std::error_code ignored;
  std::filesystem::create_directory(hosts::kShowDir, ignored);
  return WriteShowFile(hosts::kDriverFileName, platform::WriteBgiFile(platform::Svga256Driver()));
}();

}  // namespace
