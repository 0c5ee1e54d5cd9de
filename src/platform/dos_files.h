// DOS-style paths and read-only files over the host file system. Drive C: is a
// host folder (the host's root in a real run); components match case-insensitively
// when nothing matches exactly, and "\" and "/" both separate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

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

// Faults for tests: the n-th read or open from now on fails (0 = never).
struct FileFaults {
  std::uint64_t fail_read_at = 0;
  std::uint64_t fail_open_at = 0;
};

class DosFileSystem;

class DosFile {
 public:
  enum class ReadResult { kByte, kEnd, kError };

  DosFile() = default;
  DosFile(DosFile&&) noexcept = default;
  DosFile& operator=(DosFile&&) noexcept = default;
  ~DosFile() = default;

  bool is_open() const { return handle_ != nullptr; }
  // One byte; kEnd at the end of the file; kError with error() set on failure
  // (kFileNotOpen when the file is not open).
  ReadResult ReadByte(std::uint8_t& value);
  bool AtEnd();
  void Close() { handle_.reset(); }
  int error() const { return error_; }

 private:
  friend class DosFileSystem;
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> handle_;
  DosFileSystem* owner_ = nullptr;
  int error_ = 0;
};

class DosFileSystem {
 public:
  // drive_c: the host folder that C:\ stands for; start: the current directory
  // (a host path inside drive_c).
  DosFileSystem(std::filesystem::path drive_c, std::filesystem::path start);

  // "C:\" at the root, "C:\CARDS\XMAS" elsewhere (no trailing backslash).
  ShortText CurrentDirectory() const;

  // The host path for a DOS path, or the DOS error (2 or 3) when it cannot be found.
  std::optional<std::filesystem::path> Resolve(std::string_view dos_path, int& error) const;

  // Opens for reading; returns 0 or the DOS error (2, 3, 5).
  int Open(std::string_view dos_path, DosFile& file);

  FileFaults& faults() { return faults_; }

 private:
  friend class DosFile;
  bool ReadShouldFail();

  std::filesystem::path drive_c_;
  std::filesystem::path current_;  // relative to drive_c_, in host spelling
  FileFaults faults_;
  std::uint64_t reads_ = 0;
  std::uint64_t opens_ = 0;
};

}  // namespace platform
