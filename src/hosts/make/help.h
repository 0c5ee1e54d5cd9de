// yulecard-make's --help and --version texts.
#pragma once

#include <string>

namespace make {

std::string Help();
std::string Version();

}  // namespace make
