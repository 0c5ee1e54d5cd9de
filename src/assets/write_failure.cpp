// The failure message of a write, in one place.
#include "assets/write_failure.h"

#include <cerrno>
#include <system_error>

namespace assets {

std::string ErrnoText(int error_number) {
  if (error_number == 0) error_number = EIO;
  return std::generic_category().message(error_number);
}

std::string CannotWrite(const std::string& name, const std::string& reason) {
  return "cannot write " + name + ": " + (reason.empty() ? ErrnoText(EIO) : reason);
}

std::string CannotWrite(const std::string& name, int error_number) {
  return CannotWrite(name, ErrnoText(error_number));
}

}  // namespace assets
