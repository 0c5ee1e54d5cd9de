// The card's folder in the recorder's file system, and its driver file.
#include "record_card.h"

#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "assets/card_words.h"
#include "assets/write_whole_file.h"
#include "hosts/common/show_files.h"
#include "platform/bgi_file.h"

namespace hosts {
namespace {

// The card's folder, as yulecard-record would start in it, and the driver
// file lent to it from a data folder of its own.
const std::filesystem::path kCardDir = "/card";
const std::filesystem::path kDataDir = "/data";
const std::filesystem::path kOutputDir = "/out";

}  // namespace

bool RecordCardOptions(const char* program, const char* words, const std::uint8_t* picture,
                       int picture_size, record::Options& options, std::string& error) {
  error.clear();
  // Emscripten starts with a mask that leaves a new file no permissions at
  // all; the recorder's staged output is to be written as on a desktop.
  umask(022);
  std::error_code ignored;
  for (const auto& dir : {kCardDir, kDataDir, kOutputDir}) {
    std::filesystem::create_directories(dir, ignored);
  }
  const std::filesystem::path driver = kDataDir / kDriverFileName;
  if (!std::filesystem::exists(driver) &&
      !assets::WriteWholeFile(driver.string(), platform::WriteBgiFile(platform::Svga256Driver()),
                              error)) {
    return false;
  }
  const std::size_t size = picture_size < 0 ? 0 : static_cast<std::size_t>(picture_size);
  const std::span<const std::uint8_t> bytes(picture, size);
  if (!assets::WriteWholeFile((kCardDir / kPictureFileName).string(),
                              std::vector<std::uint8_t>(bytes.begin(), bytes.end()), error)) {
    return false;
  }
  error = assets::ReadCardWords(words ? words : "", assets::kWordsFileName, options.card);
  if (!error.empty()) return false;
  options.start = {kCardDir, driver};
  options.program = program;
  return true;
}

std::string RecordOutput(const std::string& name) {
  return (kOutputDir / name).string();
}

}  // namespace hosts
