// The start-directory rule shared by both programs.
#include "start_dir.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace hosts {
namespace {

char AsciiLower(char c) {
  // Only A to Z change, whatever the locale; bytes of accented or UTF-8 letters must match
  // exactly.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool IsFile(const std::filesystem::path& path) {
  // With an error code, a missing or unreadable path counts as no file instead of throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path Absolute(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path normal = std::filesystem::absolute(path, error);
  // If the path cannot be made absolute, it is tidied as given. "/a/b/../c/" becomes "/a/c/", then
  // loses its trailing slash below; "/" has no relative part and stays whole.
  normal = (error ? path : normal).lexically_normal();
  // "DIR/" and "DIR/." name DIR itself.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

std::optional<std::filesystem::path> FindFile(const std::filesystem::path& folder,
                                              const char* name) {
  if (IsFile(folder / name)) return folder / name;
  std::optional<std::filesystem::path> best;
  std::error_code error;
  // A folder that cannot be opened yields no match, and an error midway ends the scan with the
  // best match so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& entry = it->path();
    // Directory order is unspecified, so the smallest path is kept: "SVGA256.bgi" beats
    // "svga256.bgi", as capitals sort first.
    if (SameIgnoringAsciiCase(entry.filename().string(), name) && IsFile(entry) &&
        (!best || entry < *best)) {
      best = entry;
    }
  }
  return best;
}

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program.parent_path();
}

std::optional<std::filesystem::path> FindDataFolder(const std::filesystem::path& program_folder) {
  // An empty folder would make both candidates relative, so the search would land in the current
  // directory.
  if (program_folder.empty()) return std::nullopt;
  for (const std::filesystem::path& candidate :
       {program_folder / YULE_DATA_FROM_BIN, program_folder}) {
    if (FindFile(candidate, kDriverFileName)) return Absolute(candidate);
  }
  return std::nullopt;
}

StartPlace ChooseStartPlace(const std::filesystem::path& current,
                            const std::optional<std::filesystem::path>& named,
                            const std::optional<std::filesystem::path>& data_folder) {
  StartPlace place;
  if (named) {
    place.dir = Absolute(*named);
    // A named folder is kept even without a driver; the data folder then only lends its own.
    if (!FindFile(place.dir, kDriverFileName) && data_folder) {
      place.lent_driver = FindFile(*data_folder, kDriverFileName).value_or(std::filesystem::path());
    }
  } else if (FindFile(current, kDriverFileName) || !data_folder) {
    // Also reached when there is no data folder, so the current folder may lack the driver.
    place.dir = Absolute(current);
  } else {
    place.dir = *data_folder;
  }
  return place;
}

StartPlace ChooseStartPlace(const std::optional<std::filesystem::path>& named) {
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  if (error) current = "/";  // the folder was removed under us: the root, as DOS would
  return ChooseStartPlace(current, named, FindDataFolder(ProgramFolder()));
}

}  // namespace hosts
