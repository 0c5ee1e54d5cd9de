// Temporary outputs on their targets' file systems, put in place when complete.
#include "hosts/common/staged_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "assets/write_failure.h"
#include "assets/write_whole_file.h"

namespace hosts {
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

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The place `name` stands for: symbolic links followed, a dangling one to
// where it points, then its folder made canonical and its last name kept, so
// that a file not made yet has one spelling too. Fails with the errno.
int Resolve(const std::string& name, std::string& resolved) {
  std::string path = name;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (hops == 40) return ELOOP;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t size = readlink(path.c_str(), link.data(), link.size() - 1);
    if (size <= 0) return size < 0 ? errno : ENOENT;
    const std::string to(link.data(), static_cast<std::size_t>(size));
    path = to[0] == '/' ? to : Joined(FolderOf(path), to);
  }
  path = Trimmed(path);
  const std::string last = LastOf(path);
  const bool whole = last.empty() || last == "." || last == "..";
  char* real = realpath((whole ? path : FolderOf(path)).c_str(), nullptr);
  if (!real) return errno;
  resolved = whole ? std::string(real) : Joined(real, last);
  std::free(real);
  return 0;
}

// `last`, cut from its front where need be, so that a hidden name made of
// it and a tail of `tail` bytes fits in the file system at `folder`.
std::string Fitted(const std::string& folder, const std::string& last, std::size_t tail) {
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t limit = longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
  std::string kept = last;
  const std::size_t room = limit > tail + 1 ? limit - tail - 1 : 0;
  if (kept.size() > room) {
    std::size_t cut = kept.size() - room;
    while (cut < kept.size() && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) ++cut;
    kept.erase(0, cut);
  }
  return kept;
}

// A hidden temporary's mkstemp pattern beside `last` in `folder`, no longer
// than the file system allows however long the user's own name.
std::string HiddenPattern(const std::string& folder, const std::string& last,
                          const std::string& tag) {
  const std::string tail = (tag.empty() ? "" : "." + tag) + ".XXXXXX";
  return Joined(folder, "." + Fitted(folder, last, tail.size()) + tail);
}

// Whether `fd`, locked, is still the file `path` names: a run that removed a
// file another had just made, before that one locked it, leaves it nameless.
bool StillNamed(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes the files under `prefix` in `folder`, the rest of each name
// matching `tail`, that no run holds: a run's temporaries and scratch files
// are locked for its life, so those left unlocked are of a run that was
// killed (by SIGKILL, or a power loss). Runs on one target at once keep each
// other's.
void RemoveUnheld(const fs::path& folder, const std::string& prefix, const std::regex& tail) {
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
    struct stat held {};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(fd, path)) {
      unlink(path.c_str());
    }
    close(fd);
  }
}

// Gives the temporary `fd` the owner and group of the file it replaces, as
// far as this user may (root fully; others a group of theirs). Not given is
// no failure: the file is then this user's, as a new one would be.
void KeepOwner(int fd, const struct stat& info) {
  if (info.st_uid == geteuid() && info.st_gid == getegid()) return;
  [[maybe_unused]] const bool given = fchown(fd, info.st_uid, info.st_gid) == 0 ||
                                      fchown(fd, static_cast<uid_t>(-1), info.st_gid) == 0;
}

// Swaps two names in one step, where the file system can.
int Exchange(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
#else
  (void)a;
  (void)b;
  return ENOSYS;
#endif
}

}  // namespace

bool StagedOutput::Prepare(const std::string& target, Shape shape, std::string& error) {
  Discard();
  target_ = target;
  shape_ = shape;
  resolved_.clear();
  exists_ = inside_ = char_device_ = false;
  dev_ = parent_dev_ = 0;
  ino_ = parent_ino_ = 0;
  if (target.empty()) {
    error = "an empty file name";
    return false;
  }
  if (shape == Shape::kFile && target.back() == '/') {
    error = assets::CannotWrite(target, "a file is meant, and the name ends in /");
    return false;
  }
  const std::string name = Trimmed(target);
  struct stat info {};
  exists_ = stat(name.c_str(), &info) == 0;
  if (!exists_ && errno != ENOENT) {
    error = assets::CannotWrite(target, errno);  // a file where a folder is meant, a loop
    return false;
  }
  if (exists_) {
    dev_ = info.st_dev;
    ino_ = info.st_ino;
  }
  if (exists_ && S_ISDIR(info.st_mode) && shape == Shape::kFile) {
    error = assets::CannotWrite(target, "it is a folder");
    return false;
  }
  if (exists_ && !S_ISDIR(info.st_mode) && shape == Shape::kFolder) {
    error = assets::CannotWrite(
        target, S_ISREG(info.st_mode) ? "it is a file, not a folder" : "it is not a folder");
    return false;
  }
  if (exists_ && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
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
    char_device_ = S_ISCHR(info.st_mode);
    direct_ = true;
    path_ = name;
    return true;
  }
  if (const int failure = Resolve(name, resolved_)) {
    error = assets::CannotWrite(target, failure);
    return false;
  }
  const std::string folder = FolderOf(resolved_);
  struct stat parent {};
  if (stat(folder.c_str(), &parent) != 0) {
    error = assets::CannotWrite(target, errno);
    return false;
  }
  parent_dev_ = parent.st_dev;
  parent_ino_ = parent.st_ino;
  if (exists_ && S_ISREG(info.st_mode) && access(resolved_.c_str(), W_OK) != 0) {
    error = assets::CannotWrite(target, errno);
    return false;
  }
  // The rename that puts a file in place would fail with EPERM at the end.
  if (exists_ && (parent.st_mode & S_ISVTX) && geteuid() != 0 && info.st_uid != geteuid() &&
      parent.st_uid != geteuid()) {
    error = assets::CannotWrite(target, "it is another user's, in a sticky folder");
    return false;
  }

  // Frames of another user's in a sticky folder would fail to swap at the end.
  if (shape == Shape::kFolder && exists_ && !keep_others_ && (info.st_mode & S_ISVTX) &&
      geteuid() != 0 && info.st_uid != geteuid()) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(resolved_, ec)) {
      const std::string frame = entry.path().filename().string();
      struct stat held {};
      if (IsFrameName(frame) && lstat(entry.path().c_str(), &held) == 0 &&
          held.st_uid != geteuid()) {
        error =
            assets::CannotWrite(Joined(target, frame), "it is another user's, in a sticky folder");
        return false;
      }
    }
  }
  // A folder that is there already takes the new frames from a temporary
  // inside it, on its own file system even when it is a mount point.
  inside_ = shape == Shape::kFolder && exists_;
  const std::string pattern = inside_ ? Joined(resolved_, "." + program_ + "-XXXXXX")
                                      : HiddenPattern(folder, LastOf(resolved_), "");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (shape == Shape::kFile) {
    // A killed run's temporary of this target goes; this run's is held under
    // a lock until it is put in place or removed.
    static const std::regex tail("[A-Za-z0-9]{6}");
    const std::string made = LastOf(pattern);
    RemoveUnheld(folder, made.substr(0, made.size() - 6), tail);
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
      error = assets::CannotWrite(target, errno);
      return false;
    }
    if (flock(fd, LOCK_EX) != 0) {
      error = assets::CannotWrite(target, errno);
      close(fd);
      unlink(buffer.data());
      return false;
    }
    // The owner and mode the file has now, or the mode a new file would get.
    if (exists_) KeepOwner(fd, info);
    fchmod(fd, exists_ ? (info.st_mode & 07777) : (0666 & ~Umask()));
    lock_fd_ = fd;
  } else {
    if (!mkdtemp(buffer.data())) {
      error = assets::CannotWrite(target, errno);
      return false;
    }
    if (!inside_) chmod(buffer.data(), 0777 & ~Umask());
  }
  path_ = buffer.data();
  pending_ = true;
  return true;
}

namespace {

// Where the scratch files of `beside` go, and how their names begin: beside
// its temporary, or, for a target written directly (a FIFO, a device), in
// the temporary folder, named after it.
// The names stay within the file system's limit with the longest tag.
std::pair<fs::path, std::string> ScratchPlace(const std::string& program,
                                              const std::string& resolved,
                                              const std::string& target, bool direct) {
  constexpr std::size_t kTail = sizeof(".part99999999.XXXXXX") - 1;
  if (direct) {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    const std::string name = program + "." + fs::path(Trimmed(target)).filename().string();
    return {folder, "." + Fitted(folder.string(), name, kTail) + "."};
  }
  const fs::path path(resolved);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  return {folder, "." + Fitted(folder.string(), path.filename().string(), kTail) + "."};
}

}  // namespace

void StagedOutput::RemoveLeftScratch() const {
  static const std::regex tail(R"((part[0-9]+|parts)\.[A-Za-z0-9]{6})");
  const auto [folder, prefix] = ScratchPlace(program_, resolved_, target_, direct_);
  RemoveUnheld(folder, prefix, tail);
}

bool StagedOutput::PrepareScratch(const StagedOutput& beside, const std::string& tag,
                                  std::string& error) {
  Discard();
  program_ = beside.program_;
  target_ = beside.target_;
  resolved_.clear();
  shape_ = Shape::kFile;
  const auto [folder, prefix] =
      ScratchPlace(program_, beside.resolved_, beside.target_, beside.direct_);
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

bool StagedOutput::SameAs(const StagedOutput& other) const {
  // Writes to a device such as /dev/null do not mix into a file.
  if (char_device_ || other.char_device_) return false;
  if (exists_ || other.exists_) {
    return exists_ && other.exists_ && dev_ == other.dev_ && ino_ == other.ino_;
  }
  return !resolved_.empty() && resolved_ == other.resolved_;
}

bool StagedOutput::HoldsFrame(const StagedOutput& file) const {
  if (shape_ != Shape::kFolder || file.shape_ != Shape::kFile || file.resolved_.empty() ||
      !IsFrameName(LastOf(file.resolved_))) {
    return false;
  }
  return exists_ ? file.parent_dev_ == dev_ && file.parent_ino_ == ino_
                 : FolderOf(file.resolved_) == resolved_;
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
  Unlock();
  return true;
}

bool StagedOutput::CommitFolder(std::string& error) {
  if (!inside_) {
    if (rename(path_.c_str(), resolved_.c_str()) != 0) {
      error = assets::CannotWrite(target_, errno);
      Discard();
      return false;
    }
    pending_ = false;
    return true;
  }
  // An existing folder keeps its other files; its frames are swapped for the
  // new ones, each old one into the temporary, and the earlier recording's
  // surplus frames go, so that the folder holds one recording. A step that
  // fails undoes the ones before it.
  std::error_code ec;
  std::vector<std::string> fresh;
  for (const auto& entry : fs::directory_iterator(path_, ec)) {
    fresh.push_back(entry.path().filename().string());
  }
  std::sort(fresh.begin(), fresh.end());
#if defined(__linux__)
  // On disk before any takes an old frame's place.
  if (const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    if (syncfs(fd) != 0) {
      const int failure = errno;
      close(fd);
      error = assets::CannotWrite(target_, failure);
      Discard();
      return false;
    }
    close(fd);
  }
#endif
  struct Step {
    std::string from, to;
    bool swapped;  // exchanged (undone by exchanging again), else renamed from -> to
  };
  std::vector<Step> done;
  auto fail = [&](const std::string& name, const std::string& reason) {
    for (auto step = done.rbegin(); step != done.rend(); ++step) {
      if (step->swapped) {
        Exchange(step->from, step->to);
      } else {
        rename(step->to.c_str(), step->from.c_str());
      }
    }
    error = assets::CannotWrite(Joined(target_, name), reason);
    Discard();
    return false;
  };
  for (const std::string& name : fresh) {
    const std::string from = Joined(path_, name);
    const std::string to = Joined(resolved_, name);
    struct stat old {};
    if (lstat(to.c_str(), &old) != 0) {
      if (rename(from.c_str(), to.c_str()) != 0) return fail(name, assets::ErrnoText(errno));
      done.push_back({from, to, false});
      continue;
    }
    if (!S_ISREG(old.st_mode)) {
      return fail(name, S_ISDIR(old.st_mode) ? "it is a folder" : "it is not a regular file");
    }
    const int swap = Exchange(from, to);
    if (swap == 0) {
      done.push_back({from, to, true});
      continue;
    }
    if (swap != EINVAL && swap != ENOSYS) return fail(name, assets::ErrnoText(swap));
    // No exchange on this file system: the old frame aside first, then the new in.
    const std::string aside = Joined(path_, "." + name);
    if (rename(to.c_str(), aside.c_str()) != 0) return fail(name, assets::ErrnoText(errno));
    done.push_back({to, aside, false});
    if (rename(from.c_str(), to.c_str()) != 0) return fail(name, assets::ErrnoText(errno));
    done.push_back({from, to, false});
  }
  const std::set<std::string> kept(fresh.begin(), fresh.end());
  std::vector<fs::path> stale;
  for (const auto& entry : fs::directory_iterator(resolved_, ec)) {
    const std::string name = entry.path().filename().string();
    if (!keep_others_ && IsFrameName(name) && !kept.count(name) && entry.is_regular_file(ec)) {
      stale.push_back(entry.path());
    }
  }
  for (const fs::path& path : stale) fs::remove(path, ec);
  fs::remove_all(path_, ec);  // the old frames swapped out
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
  Unlock();
  direct_ = false;
}

void StagedOutput::Unlock() {
  if (lock_fd_ >= 0) {
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

bool WriteStagedFile(const std::string& program, const std::string& target,
                     std::span<const std::uint8_t> bytes, std::string& error) {
  StagedOutput staged(program);
  if (!staged.Prepare(target, StagedOutput::Shape::kFile, error)) return false;
  int failure = 0;
  if (!assets::WriteBytes(staged.path(), bytes, failure)) {
    error = assets::CannotWrite(target, failure);
    return false;
  }
  return staged.Commit(error);
}

bool WriteStagedFolder(const std::string& program, const std::string& folder,
                       const std::vector<NamedFile>& files, std::string& error) {
  std::error_code ec;
  // The outermost folder this makes, to take away again when the write fails.
  fs::path made;
  const fs::path normal = fs::path(folder).lexically_normal();
  const fs::path parent =
      normal.filename().empty() ? normal.parent_path().parent_path() : normal.parent_path();
  for (fs::path p = parent; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (fs::exists(p, ec)) break;
    made = p;
  }
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) {
    error = assets::CannotWrite(folder, ec.message());
    return false;
  }
  StagedOutput staged(program);
  staged.KeepOtherFiles();
  bool written = staged.Prepare(folder, StagedOutput::Shape::kFolder, error);
  for (const auto& [name, bytes] : files) {
    int failure = 0;
    if (written && !assets::WriteBytes((fs::path(staged.path()) / name).string(), bytes, failure)) {
      // Named as it would stand in the user's folder, not in the temporary one.
      error = assets::CannotWrite((fs::path(folder) / name).string(), failure);
      written = false;
    }
  }
  if (written) written = staged.Commit(error);
  if (!written) {
    staged.Discard();
    if (!made.empty()) fs::remove_all(made, ec);  // nothing left behind
  }
  return written;
}

ScratchFolder::ScratchFolder(const std::string& program) {
  std::error_code ec;
  fs::path temporary = fs::temp_directory_path(ec);
  if (ec) temporary = "/tmp";
  // A killed run's folder: ours, and held by nobody.
  static const std::regex tail("[A-Za-z0-9]{6}");
  const std::string prefix = program + "-";
  for (const auto& entry : fs::directory_iterator(temporary, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        !std::regex_match(name.substr(std::min(name.size(), prefix.size())), tail)) {
      continue;
    }
    const std::string path = entry.path().string();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    if (fstat(fd, &held) == 0 && held.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(fd, path)) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
    close(fd);
  }
  // Made, then locked; one another run removed in between is made anew.
  for (int attempt = 0; attempt < 8 && lock_fd_ < 0; ++attempt) {
    std::string name = (temporary / (prefix + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
      error_ = "cannot make a temporary folder in " + temporary.string() + ": " +
               assets::ErrnoText(errno);
      return;
    }
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX) == 0 && StillNamed(fd, name)) {
      lock_fd_ = fd;
      path_ = fs::absolute(name, ec);
    } else if (fd >= 0) {
      close(fd);
    }
  }
  if (lock_fd_ < 0) {
    error_ =
        "cannot make a temporary folder in " + temporary.string() + ": " + assets::ErrnoText(errno);
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace hosts
