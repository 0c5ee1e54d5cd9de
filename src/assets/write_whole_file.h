// Writes a build asset whole or not at all: the bytes go to a temporary file
// beside the target, which is renamed into place only once it is complete, so
// an interrupted or failed build never leaves a half-written file to be trusted.
// This is the writer of the build's own tools and of the page's programs in
// their memory file system, with the C++ library alone; what a user's command
// writes goes through the staged writer of hosts/common (links, FIFOs, other
// runs, another user's file, folders).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace assets {

// `bytes` into the file at `path` (a temporary's), created or emptied; false
// with the errno in `failure`. The desktop's staged writer writes through it too.
bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes, int& failure);

// False with one sentence in `error` on failure, naming `path` as given (never
// the temporary beside it) and why; the target is then untouched.
bool WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error);

}  // namespace assets
