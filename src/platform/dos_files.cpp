// DOS paths over a host folder standing for drive C:, and read-only files read
// byte by byte.
#include "dos_files.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// Finds `name` in `folder`: the exact spelling if it exists, else the first
// case-insensitive match in sorted order, so the choice does not depend on the
// order the host lists a folder in.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& folder,
                                               const std::string& name) {
  std::error_code error;
  std::filesystem::path exact = folder / name;
  if (std::filesystem::exists(exact, error)) return exact;
  std::optional<std::string> best;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string entry = it->path().filename().string();
    if (SameIgnoringCase(entry, name) && (!best || entry < *best)) best = std::move(entry);
  }
  if (!best) return std::nullopt;
  return folder / *best;
}

}  // namespace

DosFileSystem::DosFileSystem(std::filesystem::path drive_c, std::filesystem::path start)
    : drive_c_(std::move(drive_c)) {
  std::error_code error;
  const std::filesystem::path root = std::filesystem::absolute(drive_c_, error).lexically_normal();
  const std::filesystem::path here = std::filesystem::absolute(start, error).lexically_normal();
  for (const std::filesystem::path& part : here.lexically_relative(root)) {
    const std::string name = part.string();
    if (name == "..") {  // outside drive C:
      current_.clear();
      break;
    }
    if (!name.empty() && name != ".") current_.push_back(name);
  }
}

ShortText DosFileSystem::CurrentDirectory() const {
  std::string text = "C:\\";
  for (std::size_t i = 0; i < current_.size(); ++i) {
    if (i > 0) text += '\\';
    text += current_[i];
  }
  return ShortText(text);
}

std::optional<std::filesystem::path> DosFileSystem::Resolve(std::string_view dos_path,
                                                            int& error) const {
  error = dos_error::kNone;
  if (dos_path.empty()) {
    error = dos_error::kFileNotFound;
    return std::nullopt;
  }
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    if (AsciiLower(dos_path[0]) != 'c') {
      error = dos_error::kPathNotFound;
      return std::nullopt;
    }
    dos_path.remove_prefix(2);
  }

  // Names are collapsed first, as DOS canonicalises a path before it looks.
  std::vector<std::string> parts;
  if (dos_path.empty() || !IsSeparator(dos_path.front())) parts = current_;
  std::size_t at = 0;
  while (at < dos_path.size()) {
    std::size_t end = at;
    while (end < dos_path.size() && !IsSeparator(dos_path[end])) ++end;
    const std::string_view name = dos_path.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(name);
  }

  std::filesystem::path host = drive_c_;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::error_code status_error;
    // A NUL would end the host name early and find some other file.
    std::optional<std::filesystem::path> found;
    if (parts[i].find('\0') == std::string::npos) found = FindEntry(host, parts[i]);
    if (!found || (!last && !std::filesystem::is_directory(*found, status_error))) {
      error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
      return std::nullopt;
    }
    host = std::move(*found);
  }
  return host;
}

int DosFileSystem::Open(std::string_view dos_path, DosFile& file) {
  file.Close();
  file.owner_ = this;
  file.error_ = dos_error::kNone;
  if (FaultDue(faults_.fail_open_at)) return dos_error::kFileNotFound;

  int error = dos_error::kNone;
  const std::optional<std::filesystem::path> host = Resolve(dos_path, error);
  if (!host) return error;
  std::error_code status_error;
  if (std::filesystem::is_directory(*host, status_error)) return dos_error::kAccessDenied;

  errno = 0;
  std::FILE* handle = std::fopen(host->c_str(), "rb");
  if (handle == nullptr) {
    return errno == ENOENT ? dos_error::kFileNotFound : dos_error::kAccessDenied;
  }
  file.handle_.reset(handle);
  return dos_error::kNone;
}

bool DosFileSystem::FaultDue(std::uint64_t& countdown) {
  if (countdown == 0) return false;
  return --countdown == 0;
}

DosFile::ReadResult DosFile::ReadByte(std::uint8_t& value) {
  if (!handle_) {
    error_ = dos_error::kFileNotOpen;
    return ReadResult::kError;
  }
  if (owner_ != nullptr && DosFileSystem::FaultDue(owner_->faults_.fail_read_at)) {
    error_ = dos_error::kDiskReadError;
    return ReadResult::kError;
  }
  const int c = std::fgetc(handle_.get());
  if (c == EOF) {
    if (std::ferror(handle_.get())) {
      std::clearerr(handle_.get());
      error_ = dos_error::kDiskReadError;
      return ReadResult::kError;
    }
    return ReadResult::kEnd;
  }
  value = static_cast<std::uint8_t>(c);
  return ReadResult::kByte;
}

bool DosFile::AtEnd() {
  if (!handle_) return true;
  const int c = std::fgetc(handle_.get());
  if (c == EOF) {
    std::clearerr(handle_.get());
    return true;
  }
  std::ungetc(c, handle_.get());
  return false;
}

}  // namespace platform
