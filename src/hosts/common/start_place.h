// Where a desktop host starts the show: the start folder and, when that has
// no driver file of its own, the one lent to it; and the emulated PC set up
// there. Header only, so that the recorder's core (built for the browser too)
// needs no library of the desktop's for it.
#pragma once

#include <filesystem>
#include <memory>

#include "hosts/common/show_files.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace hosts {

struct StartPlace {
  std::filesystem::path dir;  // the start directory, absolute
  // Not empty: the data folder's driver file, which the emulated PC is to see in
  // `dir` because `dir` has none of its own.
  std::filesystem::path lent_driver;
};

// The emulated PC for a run from `place`: C: is the host's root, the current
// directory is the start folder, and a lent driver file is seen there.
inline std::unique_ptr<platform::Machine> MachineAt(platform::Host& host, const StartPlace& place) {
  auto machine = std::make_unique<platform::Machine>(host, "/", place.dir);
  if (!place.lent_driver.empty()) {
    machine->files.LendToStartDirectory(kDriverFileName, place.lent_driver);
  }
  return machine;
}

}  // namespace hosts
