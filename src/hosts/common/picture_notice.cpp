// The start folder's picture, looked at before the show as the page looks at one.
#include "picture_notice.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "assets/picture_check.h"
#include "hosts/common/start_dir.h"

namespace hosts {

std::string PictureNotice(const StartPlace& place) {
  const auto path = FindFile(place.dir, kPictureFileName);
  if (!path) return "";
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(*path, error);
  if (error) return "";  // unreadable: the show reports it as the original did
  // The header and the colour table are all the check reads; a huge file is not read through.
  std::array<std::uint8_t, 1078> head{};
  const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  std::size_t got = 0;
  bool failed = false;
  while (got < head.size()) {
    const ssize_t n = read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  // A file that cannot be read is the show's to report, as the original did.
  if (failed) return "";
  const assets::PictureCheck check =
      assets::CheckPicture(std::span<const std::uint8_t>(head.data(), got), size);
  if (check.verdict == assets::PictureVerdict::kGood) return "";
  std::string notice = path->string() + ": " + check.reason;
  if (check.verdict == assets::PictureVerdict::kRefused) {
    notice += "; the show draws it as it reads it, which will not look like the picture";
  }
  return notice +
         ". To make a picture that fits from a photo: yulecard-make --photo FILE -o FOLDER/";
}

}  // namespace hosts
