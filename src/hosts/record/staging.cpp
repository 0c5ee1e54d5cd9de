// Temporary outputs beside their targets, renamed into place when complete.
#include "staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "assets/write_failure.h"

namespace record {
namespace {

namespace fs = std::filesystem;

mode_t Umask() {
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// The user's name without trailing slashes ("out/" names the folder "out").
std::string Trimmed(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

bool IsFrameName(const std::string& name) {
  static const std::regex frame(R"(frame-[0-9]{6,}\.png)");
  return std::regex_match(name, frame);
}

}  // namespace

bool StagedOutput::Prepare(const std::string& target, Shape shape, std::string& error) {
  Discard();
  target_ = target;
  shape_ = shape;
  const std::string name = Trimmed(target);
  if (name.empty()) {
    error = "an empty file name";
    return false;
  }
  struct stat info {};
  const bool exists = stat(name.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode) && shape == Shape::kFile) {
    error = assets::CannotWrite(target, "it is a folder");
    return false;
  }
  if (exists && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
    if (shape == Shape::kFolder) {
      error = assets::CannotWrite(target, "it is not a folder");
      return false;
    }
    // A device or a FIFO takes the bytes as they come; it cannot be renamed
    // over. Opening without blocking finds out whether a FIFO has a reader.
    hold_fd_ = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (hold_fd_ < 0) {
      // ENXIO: a FIFO without a reader, a socket, a terminal that is not there.
      const int failure = errno;
      error = failure == ENXIO && S_ISFIFO(info.st_mode)
                  ? assets::CannotWrite(target, "nothing reads that FIFO")
              : failure == ENXIO && S_ISSOCK(info.st_mode)
                  ? assets::CannotWrite(target, "it is a socket, which cannot be opened as a file")
                  : assets::CannotWrite(target, failure);
      return false;
    }
    direct_ = true;
    path_ = name;
    return true;
  }
  if (exists && S_ISREG(info.st_mode) && access(name.c_str(), W_OK) != 0) {
    error = assets::CannotWrite(target, errno);
    return false;
  }

  // The rename replaces what a symbolic link points to, not the link.
  std::error_code ec;
  fs::path resolved = fs::is_symlink(name, ec) ? fs::weakly_canonical(name, ec) : fs::path(name);
  if (ec) resolved = name;
  resolved_ = resolved.string();
  const fs::path parent = resolved.has_parent_path() ? resolved.parent_path() : fs::path(".");
  std::string pattern = (parent / ("." + resolved.filename().string() + ".XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (shape == Shape::kFile) {
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
      error = assets::CannotWrite(target, errno);
      return false;
    }
    // The mode the file has now, or the one a new file would get.
    const mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~Umask());
    fchmod(fd, mode);
    close(fd);
  } else {
    if (!mkdtemp(buffer.data())) {
      error = assets::CannotWrite(target, errno);
      return false;
    }
    chmod(buffer.data(), exists ? (info.st_mode & 07777) : (0777 & ~Umask()));
  }
  path_ = buffer.data();
  pending_ = true;
  return true;
}

namespace {

// Where the scratch files of `beside` go, and how their names begin: beside
// its temporary, or, for a target written directly (a FIFO, a device), in
// the temporary folder, named after it.
std::pair<fs::path, std::string> ScratchPlace(const std::string& resolved,
                                              const std::string& target, bool direct) {
  if (direct) {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    return {folder, ".yulecard-record." + fs::path(Trimmed(target)).filename().string() + "."};
  }
  const fs::path path(resolved);
  return {path.has_parent_path() ? path.parent_path() : fs::path("."),
          "." + path.filename().string() + "."};
}

// Whether `fd`, locked, is still the file `path` names: a run that removed a
// file another had just made, before that one locked it, leaves it nameless.
bool StillNamed(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes the scratch files under `prefix` in `folder` that no run holds: a
// run's are locked for its life, so those left unlocked are of a run that
// was killed (by SIGKILL, or a power loss). Runs on one target at once keep
// each other's.
void RemoveUnheld(const fs::path& folder, const std::string& prefix) {
  static const std::regex tail(R"((part[0-9]+|parts)\.[A-Za-z0-9]{6})");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !std::regex_match(name.substr(prefix.size()), tail)) {
      continue;
    }
    const std::string path = entry.path().string();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path)) unlink(path.c_str());
    close(fd);
  }
}

}  // namespace

void StagedOutput::RemoveLeftScratch() const {
  const auto [folder, prefix] = ScratchPlace(resolved_, target_, direct_);
  RemoveUnheld(folder, prefix);
}

bool StagedOutput::PrepareScratch(const StagedOutput& beside, const std::string& tag,
                                  std::string& error) {
  Discard();
  target_ = beside.target_;
  resolved_.clear();
  shape_ = Shape::kFile;
  const auto [folder, prefix] = ScratchPlace(beside.resolved_, beside.target_, beside.direct_);
  const std::string pattern = (folder / (prefix + tag + ".XXXXXX")).string();
  // Held under a lock for the run's life (the descriptor is closed on exec,
  // so ffmpeg does not hold it past the run).
  for (int tries = 0; tries < 100; ++tries) {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
      error = assets::CannotWrite(target_, errno);
      return false;
    }
    if (flock(fd, LOCK_EX) == 0 && StillNamed(fd, buffer.data())) {
      hold_fd_ = fd;
      path_ = buffer.data();
      pending_ = true;
      return true;
    }
    close(fd);
  }
  error = assets::CannotWrite(target_, "its scratch files are taken away as they are made");
  return false;
}

bool StagedOutput::Commit(std::string& error) {
  if (hold_fd_ >= 0) {
    close(hold_fd_);
    hold_fd_ = -1;
  }
  if (!pending_) return true;
  if (shape_ == Shape::kFolder) return CommitFolder(error);
  // On disk before it takes the old file's place, so that a crash leaves one or the other.
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  const int sync_error = errno;
  if (fd >= 0) close(fd);
  if (!synced || rename(path_.c_str(), resolved_.c_str()) != 0) {
    error = assets::CannotWrite(target_, synced ? errno : sync_error);
    Discard();
    return false;
  }
  pending_ = false;
  return true;
}

bool StagedOutput::CommitFolder(std::string& error) {
  std::error_code ec;
  if (!fs::exists(resolved_, ec)) {
    if (rename(path_.c_str(), resolved_.c_str()) != 0) {
      error = assets::CannotWrite(target_, errno);
      Discard();
      return false;
    }
    pending_ = false;
    return true;
  }
  // An existing folder keeps its other files; frames of an earlier recording
  // go, so that the folder holds one recording.
  std::set<std::string> fresh;
  for (const auto& entry : fs::directory_iterator(path_, ec)) {
    fresh.insert(entry.path().filename().string());
  }
  for (const std::string& name : fresh) {
    const std::string from = (fs::path(path_) / name).string();
    const std::string to = (fs::path(resolved_) / name).string();
    if (rename(from.c_str(), to.c_str()) != 0) {
      error = assets::CannotWrite(target_, errno);
      Discard();
      return false;
    }
  }
  std::vector<fs::path> stale;
  for (const auto& entry : fs::directory_iterator(resolved_, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsFrameName(name) && !fresh.count(name) && entry.is_regular_file(ec)) {
      stale.push_back(entry.path());
    }
  }
  for (const fs::path& path : stale) fs::remove(path, ec);
  rmdir(path_.c_str());
  pending_ = false;
  return true;
}

void StagedOutput::Discard() {
  // Removed before a scratch file's lock goes, so no other run takes it for a leftover.
  if (pending_) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    pending_ = false;
  }
  if (hold_fd_ >= 0) {
    close(hold_fd_);
    hold_fd_ = -1;
  }
  direct_ = false;
}

}  // namespace record
