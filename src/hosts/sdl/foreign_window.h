// Drawing into a window another program made: a screensaver's window, or the
// root window. Only this file pair of the window program speaks X11 itself.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

namespace hosts {

// An X11 window id as a screensaver gives it: decimal, or hexadecimal after
// 0x; nothing for anything else, or 0.
std::optional<unsigned long> ParseWindowId(const char* text);

// Before SDL_Init: the X11 video driver (a window id means nothing elsewhere;
// SDL_VIDEODRIVER still wins), and the display's own screensaver and power
// saving left alone, since here the show is what a screensaver shows.
void PrepareForForeignWindow();

// After SDL_Init: SDL's window over the X11 window `id`, or the root window of
// the default screen when there is no id; null with `error` set when there is
// no such window. The window's keys and text never reach the program: in a
// screensaver's window the input is the screensaver's.
SDL_Window* AdoptForeignWindow(std::optional<unsigned long> id, std::string& error);

// Whether the adopted window has been destroyed under the program (the
// screensaver done with it): the show then ends, as the screensaver meant.
bool ForeignWindowGone();

}  // namespace hosts
