// DOS-style paths and read-only files over the host file system. Drive C: is a
// host folder (the host's root in a real run); a start folder that DOS could not
// hold as a current directory is drive D: of its own. Names are code page 437 on
// the DOS side and UTF-8 on the host; components match case-insensitively when
// nothing matches exactly, and "\" and "/" both separate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "short_text.h"

namespace platform {

// DOS error numbers as the runtime reports them.
namespace dos_error {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kFileNotOpen = 103;
}  // namespace dos_error

// Faults for tests: the n-th ReadByte or Open from the moment a field is set
// fails (0 = never). Each counts down with every call and fires once: a read
// reports kError with kDiskReadError, an open returns kFileNotFound as if the
// file had vanished.
struct FileFaults {
  std::uint64_t fail_read_at = 0;
  std::uint64_t fail_open_at = 0;
};

class DosFileSystem;

class DosFile {
 public:
  enum class ReadResult { kByte, kEnd, kError };

  DosFile() = default;
  DosFile(DosFile&& other) noexcept { *this = std::move(other); }
  DosFile& operator=(DosFile&& other) noexcept {
    handle_ = std::move(other.handle_);
    owner_ = other.owner_;
    error_ = other.error_;
    block_ = std::move(other.block_);
    next_ = std::exchange(other.next_, 0);
    filled_ = std::exchange(other.filled_, 0);
    return *this;
  }
  ~DosFile() = default;

  bool is_open() const { return handle_ != nullptr; }
  // One byte; kEnd at the end of the file; kError with error() set on failure
  // (kFileNotOpen when the file is not open). A failed read takes no byte:
  // the bytes before it have all been delivered, and the next read tries again.
  // Inline from a block read ahead: a picture is read one byte at a time.
  ReadResult ReadByte(std::uint8_t& value);
  bool AtEnd();
  void Close() {
    handle_.reset();
    next_ = filled_ = 0;
  }
  int error() const { return error_; }

 private:
  friend class DosFileSystem;
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  // Reads the next block; false at the end of the file or on an error, which
  // `error` then tells.
  bool Refill(bool& error);
  ReadResult ReadByteSlowly(std::uint8_t& value);

  std::unique_ptr<std::FILE, Closer> handle_;
  DosFileSystem* owner_ = nullptr;
  int error_ = 0;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t next_ = 0;    // the next byte of block_ to deliver
  std::size_t filled_ = 0;  // how much of block_ the last read filled
};

class DosFileSystem {
 public:
  // The longest current directory DOS keeps: "C:\" and 63 more characters.
  static constexpr std::size_t kMaxDirectoryLength = 66;

  // drive_c: the host folder that C:\ stands for; start: the current directory.
  // A start inside drive_c is the current directory on C: when its DOS path
  // fits in kMaxDirectoryLength and every name in it has a DOS spelling (code
  // page 437, no backslash, no control code). Any other start folder becomes
  // drive D:, and the current directory is D:\.
  DosFileSystem(std::filesystem::path drive_c, std::filesystem::path start);

  // "C:\" at the root, "C:\CARDS\XMAS" elsewhere (no trailing backslash), or
  // "D:\"; in code page 437.
  ShortText CurrentDirectory() const;

  // The host path for a DOS path ("C:\X\Y", "C:X", "\X", relative, "." and
  // ".."; "\" or "/"), or the DOS error: 2 for a missing last component, 3 for
  // a missing folder on the way or a drive that does not exist. ".." stops at
  // the root of its drive; a drive that is not the current one is at its root.
  std::optional<std::filesystem::path> Resolve(std::string_view dos_path, int& error) const;

  // Opens a regular file for reading (binary, read-only); returns 0 or the DOS
  // error (2, 3, 5). A directory, FIFO, socket or device gives 5 without ever
  // being opened for reading, so nothing can block. The file system must
  // outlive the files it opened.
  int Open(std::string_view dos_path, DosFile& file);

  FileFaults& faults() { return faults_; }

  // What a restart of the machine changes here: the faults are cleared. The
  // drives, the current directory (nothing changes it) and a lent file stay,
  // as a disk's contents do.
  void PowerOn() { faults_ = FileFaults(); }

  // Makes the host file `file` appear as `name` in the start directory while
  // that directory has no entry of that name of its own, the way a DOS emulator
  // overlays a file: an installed driver file for a folder that holds only a picture.
  void LendToStartDirectory(std::string name, std::filesystem::path file);

 private:
  struct LentFile {
    std::filesystem::path folder;  // the start folder, as Resolve spells it
    std::string name;
    std::filesystem::path file;
  };

  friend class DosFile;
  static bool FaultDue(std::uint64_t& countdown);

  std::filesystem::path drive_c_;
  std::optional<std::filesystem::path>
      drive_d_;                       // the start folder, when it has a drive of its own
  std::vector<std::string> current_;  // components below drive C:, in host spelling
  std::optional<LentFile> lent_;
  FileFaults faults_;
};

inline DosFile::ReadResult DosFile::ReadByte(std::uint8_t& value) {
  if (next_ < filled_ && owner_->faults_.fail_read_at == 0) {
    value = block_[next_++];
    return ReadResult::kByte;
  }
  return ReadByteSlowly(value);
}

// The show's file calls, on the current machine's file system.
ShortText CurrentDirectory();
int OpenFile(std::string_view dos_path, DosFile& file);

}  // namespace platform
