// The names of the two files the show reads from its start folder, written
// once for every host (the window, the recorder, the page and its card).
#pragma once

namespace hosts {

inline constexpr const char* kDriverFileName = "SVGA256.BGI";
inline constexpr const char* kPictureFileName = "SAPIN640.BMP";

}  // namespace hosts
