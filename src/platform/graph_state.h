// The graphics library's state, held by the machine.
#pragma once

#include <cstdint>
#include <string>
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

}  // namespace platform
