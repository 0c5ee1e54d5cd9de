// What the desktop knows the window by: its class, which the desktop entry's
// StartupWMClass names, and its icon, made by our build from the picture.
#pragma once

#include <SDL.h>

namespace hosts {

// Before SDL_Init: the window class on X11 and the app id on Wayland. A value
// the user set in SDL's own environment variables still wins.
void SetDesktopIdentity();

// The icon the build made from SAPIN640.BMP (64x64).
void SetWindowIcon(SDL_Window* window);

}  // namespace hosts
