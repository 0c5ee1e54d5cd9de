// Adopting a window another program made.
//
// What SDL asks to hear of an adopted window differs between its versions:
// nothing at all (2.26), or every event, button presses too. X11 lets only one
// client hear a window's button presses, and the screensaver may be that
// client already; the request is then refused whole, and an X11 error would
// end the process. So errors are caught while SDL adopts the window, and then
// the program asks for just what drawing needs: exposure and size.
#include "foreign_window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cctype>
#include <cstdio>

namespace hosts {
namespace {

int IgnoreError(Display* /*display*/, XErrorEvent* /*event*/) {
  return 0;
}

// The adopted window, and whether the X server has said it is gone. A
// screensaver destroys its window when it is done: every drawing into it then
// fails, and the X library's own handler would end the process with its raw
// report. Errors about any other resource still go to that handler.
unsigned long adopted_window = 0;
bool adopted_window_gone = false;
XErrorHandler library_handler = nullptr;

int NoteWindowGone(Display* display, XErrorEvent* event) {
  if ((event->error_code == BadWindow || event->error_code == BadDrawable) &&
      event->resourceid == adopted_window) {
    adopted_window_gone = true;
    return 0;
  }
  return library_handler ? library_handler(display, event) : 0;
}

// Runs `work` with X11 errors passed over instead of ending the process, and
// waits for the server's answers to it on `display`.
template <typename Work>
void WithErrorsIgnored(Display* display, Work work) {
  const XErrorHandler previous = XSetErrorHandler(IgnoreError);
  work();
  if (display) XSync(display, False);
  XSetErrorHandler(previous);
}

std::string Hex(unsigned long id) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

// The window to draw into, asked on a connection of our own so that SDL's is
// never disturbed by a refused question: false with `error` set when it is
// not there or cannot be drawn in.
bool FindWindow(std::optional<unsigned long> id, unsigned long& window, std::string& error) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    error = "cannot open the display for the window";
    return false;
  }
  window = id ? *id : DefaultRootWindow(display);
  XWindowAttributes attributes{};
  Status found = 0;
  WithErrorsIgnored(display, [&] { found = XGetWindowAttributes(display, window, &attributes); });
  XCloseDisplay(display);
  if (!found) {
    error = "no window " + Hex(window) + " on the display";
    return false;
  }
  if (attributes.c_class != InputOutput) {
    error = "window " + Hex(window) + " cannot be drawn in (an input-only window)";
    return false;
  }
  return true;
}

}  // namespace

std::optional<unsigned long> ParseWindowId(const char* text) {
  if (!text || !*text) return std::nullopt;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  unsigned long id = 0;
  if (!*text) return std::nullopt;
  for (const char* c = text; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (!(base == 16 ? std::isxdigit(u) : std::isdigit(u))) return std::nullopt;
    const unsigned long digit =
        std::isdigit(u) ? u - '0' : static_cast<unsigned long>(std::tolower(u) - 'a' + 10);
    // X11 ids have 29 bits; anything past 32 is no id.
    if (id > (0xFFFFFFFFUL - digit) / static_cast<unsigned long>(base)) return std::nullopt;
    id = id * static_cast<unsigned long>(base) + digit;
  }
  if (id == 0) return std::nullopt;
  return id;
}

void PrepareForForeignWindow() {
  // Above the window program's own list of drivers, below SDL_VIDEODRIVER.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_NORMAL);
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}

SDL_Window* AdoptForeignWindow(std::optional<unsigned long> id, std::string& error) {
  unsigned long window = 0;
  if (!FindWindow(id, window, error)) return nullptr;
  SDL_Window* adopted = nullptr;
  Display* display = nullptr;
  WithErrorsIgnored(nullptr, [&] {
    adopted = SDL_CreateWindowFrom(reinterpret_cast<void*>(window));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (adopted && SDL_GetWindowWMInfo(adopted, &info) && info.subsystem == SDL_SYSWM_X11) {
      display = info.info.x11.display;
      XSync(display, False);
    }
  });
  if (!adopted) {
    error = "cannot draw into window " + Hex(window) + " (" + SDL_GetError() + ")";
    return nullptr;
  }
  if (display) {
    WithErrorsIgnored(display,
                      [&] { XSelectInput(display, window, ExposureMask | StructureNotifyMask); });
  }
  adopted_window = window;
  library_handler = XSetErrorHandler(NoteWindowGone);
  SDL_EventState(SDL_KEYDOWN, SDL_IGNORE);
  SDL_EventState(SDL_KEYUP, SDL_IGNORE);
  SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
  SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
  return adopted;
}

bool ForeignWindowGone() {
  return adopted_window_gone;
}

}  // namespace hosts
