// The one form of every "cannot write" message of the recorder and the asset
// makers: the file as the user named it (never a temporary's name) and why.
#pragma once

#include <string>

namespace assets {

// errno as one short phrase ("No space left on device"); never empty.
std::string ErrnoText(int error_number);

// "cannot write NAME: REASON". An empty reason becomes the generic
// "input/output error", so a message never ends without a reason.
std::string CannotWrite(const std::string& name, const std::string& reason);
std::string CannotWrite(const std::string& name, int error_number);

}  // namespace assets
