// Which host folder the show starts in, the same for the window program and the
// recorder: the folder it was started from when that holds the driver file,
// else the data folder installed beside the program, or a folder named outright.
#pragma once

#include <filesystem>
#include <optional>

#include "hosts/common/show_files.h"
#include "hosts/common/start_place.h"

namespace hosts {

// The file `name` in `folder`, matched as the emulated PC matches names: the
// exact spelling, else the first spelling in sorted order that differs only in case.
std::optional<std::filesystem::path> FindFile(const std::filesystem::path& folder,
                                              const char* name);

// The folder of the running program (empty when the system cannot say).
std::filesystem::path ProgramFolder();

// The data folder for a program in `program_folder`: the installed one
// (../share/yulecard from bin/, as the build was configured), else the program's
// own folder (the build's run folder); only a folder that holds the driver file.
std::optional<std::filesystem::path> FindDataFolder(const std::filesystem::path& program_folder);

// The rule itself. `named` is --dir when given; `current` is the folder the
// program was started from.
StartPlace ChooseStartPlace(const std::filesystem::path& current,
                            const std::optional<std::filesystem::path>& named,
                            const std::optional<std::filesystem::path>& data_folder);

// The rule for this run: the current folder and this program's data folder.
StartPlace ChooseStartPlace(const std::optional<std::filesystem::path>& named);

}  // namespace hosts
