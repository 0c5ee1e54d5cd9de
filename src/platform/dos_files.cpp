// DOS paths over a host folder standing for drive C:, and read-only files read
// byte by byte.
#include "dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/cp437.h"
#include "platform/machine.h"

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

// How DOS spells a host name: code page 437, with nothing that DOS would read
// as a separator or a control code. Nothing when it cannot.
std::optional<std::string> DosSpelling(const std::string& host_name) {
  std::optional<std::string> name = Utf8ToCp437(host_name);
  if (!name || name->empty()) return std::nullopt;
  for (char c : *name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\' || c == ':') {
      return std::nullopt;
    }
  }
  return name;
}

// Finds the DOS name `name` in `folder`: the exact spelling if it exists, else
// the first case-insensitive match in sorted order of host names, so the
// choice does not depend on the order the host lists a folder in.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& folder,
                                               std::string_view name) {
  std::error_code error;
  std::filesystem::path exact = folder / Cp437ToUtf8(name);
  if (std::filesystem::exists(exact, error)) return exact;
  std::optional<std::string> best;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string entry = it->path().filename().string();
    const std::optional<std::string> spelling = Utf8ToCp437(entry);
    if (spelling && SameIgnoringCase(*spelling, name) && (!best || entry < *best)) {
      best = std::move(entry);
    }
  }
  if (!best) return std::nullopt;
  return folder / *best;
}

int OpenErrorFromErrno(int number) {
  return (number == ENOENT || number == ENOTDIR) ? dos_error::kFileNotFound
                                                 : dos_error::kAccessDenied;
}

}  // namespace

DosFileSystem::DosFileSystem(std::filesystem::path drive_c, std::filesystem::path start)
    : drive_c_(std::move(drive_c)) {
  std::error_code error;
  const std::filesystem::path root = std::filesystem::absolute(drive_c_, error).lexically_normal();
  const std::filesystem::path here = std::filesystem::absolute(start, error).lexically_normal();
  std::size_t length = 2;  // "C:"
  bool fits = true;
  for (const std::filesystem::path& part : here.lexically_relative(root)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    const std::optional<std::string> spelling = name == ".." ? std::nullopt : DosSpelling(name);
    length += 1 + (spelling ? spelling->size() : 0);
    if (!spelling || length > kMaxDirectoryLength) {
      fits = false;
      break;
    }
    current_.push_back(name);
  }
  if (!fits) {
    current_.clear();
    drive_d_ = here;
  }
}

ShortText DosFileSystem::CurrentDirectory() const {
  if (drive_d_) return ShortText("D:\\");
  std::string text = "C:\\";
  for (std::size_t i = 0; i < current_.size(); ++i) {
    if (i > 0) text += '\\';
    text += Utf8ToCp437(current_[i]).value_or("");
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
  bool on_d = drive_d_.has_value();
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    const char letter = AsciiLower(dos_path[0]);
    if (letter != 'c' && !(letter == 'd' && drive_d_)) {
      error = dos_error::kPathNotFound;
      return std::nullopt;
    }
    on_d = letter == 'd';
    dos_path.remove_prefix(2);
  }

  // Names are collapsed first, as DOS canonicalises a path before it looks.
  // Only drive C: has a current directory below its root.
  std::vector<std::string> parts;
  if (!on_d && (dos_path.empty() || !IsSeparator(dos_path.front()))) {
    for (const std::string& name : current_) parts.push_back(Utf8ToCp437(name).value_or(""));
  }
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

  std::filesystem::path host = on_d ? *drive_d_ : drive_c_;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::error_code status_error;
    // A NUL would end the host name early and find some other file.
    std::optional<std::filesystem::path> found;
    if (parts[i].find('\0') == std::string::npos) found = FindEntry(host, parts[i]);
    if (!found && last && lent_ && host == lent_->folder &&
        SameIgnoringCase(parts[i], lent_->name)) {
      found = lent_->file;
    }
    if (!found || (!last && !std::filesystem::is_directory(*found, status_error))) {
      error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
      return std::nullopt;
    }
    host = std::move(*found);
  }
  return host;
}

void DosFileSystem::LendToStartDirectory(std::string name, std::filesystem::path file) {
  std::filesystem::path folder = drive_d_ ? *drive_d_ : drive_c_;
  if (!drive_d_) {
    for (const std::string& part : current_) folder /= part;
  }
  lent_ = LentFile{std::move(folder), std::move(name), std::move(file)};
}

int DosFileSystem::Open(std::string_view dos_path, DosFile& file) {
  file.Close();
  file.owner_ = this;
  file.error_ = dos_error::kNone;
  if (FaultDue(faults_.fail_open_at)) return dos_error::kFileNotFound;

  int error = dos_error::kNone;
  const std::optional<std::filesystem::path> host = Resolve(dos_path, error);
  if (!host) return error;
  // Only a regular file is a DOS file. Looked at before it is opened, since
  // opening a device may have effects of its own; then opened without waiting
  // (a FIFO would wait for a writer) and looked at again, in case the name was
  // swapped for something else in between.
  struct stat info {};
  if (stat(host->c_str(), &info) != 0) return OpenErrorFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return dos_error::kAccessDenied;
  const int fd = open(host->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return OpenErrorFromErrno(errno);
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return dos_error::kAccessDenied;
  }
  std::FILE* handle = fdopen(fd, "rb");
  if (handle == nullptr) {
    close(fd);
    return dos_error::kAccessDenied;
  }
  file.handle_.reset(handle);
  return dos_error::kNone;
}

bool DosFileSystem::FaultDue(std::uint64_t& countdown) {
  if (countdown == 0) return false;
  return --countdown == 0;
}

bool DosFile::Refill(bool& error) {
  error = false;
  // Left as it comes (the read fills it): a short file touches only its pages.
  if (!block_) block_.reset(new std::uint8_t[kBlockBytes]);
  next_ = 0;
  filled_ = std::fread(block_.get(), 1, kBlockBytes, handle_.get());
  if (filled_ > 0) return true;
  // A short block that met an error is delivered first; the error then comes
  // at its own byte.
  if (std::ferror(handle_.get())) {
    std::clearerr(handle_.get());
    error = true;
  }
  return false;
}

DosFile::ReadResult DosFile::ReadByteSlowly(std::uint8_t& value) {
  if (!handle_) {
    error_ = dos_error::kFileNotOpen;
    return ReadResult::kError;
  }
  if (owner_ != nullptr && DosFileSystem::FaultDue(owner_->faults_.fail_read_at)) {
    error_ = dos_error::kDiskReadError;
    return ReadResult::kError;
  }
  if (next_ == filled_) {
    bool error = false;
    if (!Refill(error)) {
      if (!error) return ReadResult::kEnd;
      error_ = dos_error::kDiskReadError;
      return ReadResult::kError;
    }
  }
  value = block_[next_++];
  return ReadResult::kByte;
}

bool DosFile::AtEnd() {
  if (!handle_) return true;
  bool error = false;
  return next_ == filled_ && !Refill(error);
}

ShortText CurrentDirectory() {
  return Pc().files.CurrentDirectory();
}

int OpenFile(std::string_view dos_path, DosFile& file) {
  return Pc().files.Open(dos_path, file);
}

}  // namespace platform
