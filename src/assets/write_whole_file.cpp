// The whole-or-nothing file writer of the asset makers and the web card.
#include "assets/write_whole_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "assets/write_failure.h"

namespace assets {

bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes, int& failure) {
  errno = 0;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    failure = errno;
    return false;
  }
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  failure = errno;
  errno = 0;
  if (std::fclose(out) != 0 && written) failure = errno;
  return written && failure == 0;
}

bool WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error) {
  std::error_code ec;
  // Renaming over a device or a FIFO would replace it: such a target is refused.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error = CannotWrite(path.string(), "not a regular file");
    return false;
  }
  std::filesystem::path temporary = path;
  temporary += ".part";
  if (int failure = 0; !WriteBytes(temporary.string(), bytes, failure)) {
    error = CannotWrite(path.string(), failure);
    std::filesystem::remove(temporary, ec);
    return false;
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    error = CannotWrite(path.string(), ec.message());
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace assets
