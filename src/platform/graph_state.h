// The graphics library's state, held by the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bgi_file.h"
#include "graph.h"

namespace platform {

struct GraphState {
  struct UserDriver {
    std::string name;  // upper case
    DetectCallback detect = nullptr;
  };
  std::vector<UserDriver> user_drivers;  // in order of registration
  std::int16_t result = graph_result::kOk;
  bool active = false;
  std::uint16_t saved_bios_mode = 3;  // the mode of before InitGraph
  std::int16_t driver = 0;
  std::int16_t mode = 0;
  int width = 0;  // the library's own geometry; pitch = width
  int height = 0;
  std::uint8_t color = 15;
  std::string last_driver_file = "";  // for GraphErrorMsg, e.g. "SVGA256.BGI"
  std::string last_font_file = "";
};

// The user drivers get the numbers from 11 upward; at most 10 of them.
inline constexpr std::int16_t kFirstUserDriver = 11;
inline constexpr std::size_t kMaxUserDrivers = 10;

// The names InitGraph tries for a driver file, in order: inside `path` (with a
// backslash unless it is empty or ends in ":" or "\"), then the current directory.
std::vector<std::string> DriverFileCandidates(std::string_view path, std::string_view file_name);

}  // namespace platform
