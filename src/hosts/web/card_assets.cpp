// The page's program carries no driver file: before the first play it
// writes it into the page's file system with the same code the native build
// makes it with. The picture comes with the page (the one-file card's data,
// deflated; the site's file): painting it here took 0.2 s of the card's
// start, before it was ready.
#include "card_assets.h"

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

// The folder, before the page can hand over a picture: the module's
// constructors run once the file system is up.
[[maybe_unused]] const bool g_show_dir_made = [] {
  std::error_code ignored;
  std::filesystem::create_directory(hosts::kShowDir, ignored);
  return true;
}();

}  // namespace

namespace hosts {

bool WriteShowDriver() {
  static const bool written =
      WriteShowFile(kDriverFileName, platform::WriteBgiFile(platform::Svga256Driver()));
  return written;
}

}  // namespace hosts
