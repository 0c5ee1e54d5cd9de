// Writes a build asset whole or not at all: the bytes go to a temporary file
// beside the target, which is renamed into place only once it is complete, so
// an interrupted or failed build never leaves a half-written file to be trusted.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tools {

// False with one sentence in `error` on failure; the target is then untouched.
inline bool WriteWholeFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  // Renaming over a device or a FIFO would replace it: such a target is refused.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error = "cannot write " + path.string() + ": not a regular file";
    return false;
  }
  std::filesystem::path temporary = path;
  temporary += ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) {
    error = "cannot write " + temporary.string() + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    error =
        "cannot write " + temporary.string() + ": " + std::strerror(written ? errno : write_errno);
    std::filesystem::remove(temporary, ec);
    return false;
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    error = "cannot rename " + temporary.string() + " to " + path.string() + ": " + ec.message();
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace tools
