// Writes a build asset whole or not at all: the bytes go to a temporary file
// beside the target, which is renamed into place only once it is complete, so
// an interrupted or failed build never leaves a half-written file to be trusted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace assets {

// False with one sentence in `error` on failure, naming `path` as given (never
// the temporary beside it) and why; the target is then untouched.
bool WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error);

}  // namespace assets
