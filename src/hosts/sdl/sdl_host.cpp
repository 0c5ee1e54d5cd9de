// The SDL2 window host.
//
// Scaling: the adapter scans out its current mode at native size (320×200,
// 640×400 for text, 640×480 ...) into a streaming texture. A VGA monitor shows
// every mode at 4:3, so the texture is drawn into the largest 4:3 rectangle of
// the window whose width is a whole multiple of the mode's width (falling back
// to a fractional fit in small windows), centred with black bars, with nearest
// neighbour sampling. The output size is taken in real pixels, so HiDPI
// displays stay sharp.
//
// Where no GPU does the work (a renderer that is software, or OpenGL emulated
// by Mesa's llvmpipe or softpipe), frames go straight into the window surface
// with SDL's own nearest-neighbour blit instead: the same picture for a
// fraction of the processor time.
//
// Time: waits sleep in short slices until their deadline, handling events
// between them and presenting first when the screen changed, so a present
// never lengthens a wait and the process never spins. Not in
// SDL_WaitEventTimeout: on X11 it answers each event that comes during a wait
// with a wake-up message to the window over a second connection, which the
// server may handle only after the program has ended and destroyed the window;
// the BadWindow error then ends the process with exit code 1. No vsync: it
// would stretch short waits.
#include "sdl_host.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "desktop_identity.h"
#include "display_loss.h"
#include "foreign_window.h"
#include "fresh_press.h"
#include "hosts/common/signals.h"

namespace hosts {
namespace {

// The longest single sleep, so that keys, a closed window and signals are
// handled promptly.
constexpr std::uint32_t kMaxSliceMs = 10;

// Keys that reach the BIOS buffer through key events rather than text input.
std::optional<platform::keys::Key> KeyFor(SDL_Keycode key) {
  using platform::keys::Key;
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::kEnter;
    case SDLK_BACKSPACE:
      return Key::kBackspace;
    case SDLK_ESCAPE:
      return Key::kEscape;
    case SDLK_TAB:
      return Key::kTab;
    case SDLK_UP:
      return Key::kUp;
    case SDLK_DOWN:
      return Key::kDown;
    case SDLK_LEFT:
      return Key::kLeft;
    case SDLK_RIGHT:
      return Key::kRight;
    case SDLK_HOME:
      return Key::kHome;
    case SDLK_END:
      return Key::kEnd;
    case SDLK_PAGEUP:
      return Key::kPageUp;
    case SDLK_PAGEDOWN:
      return Key::kPageDown;
    case SDLK_INSERT:
      return Key::kInsert;
    case SDLK_DELETE:
      return Key::kDelete;
    case SDLK_F1:
      return Key::kF1;
    case SDLK_F2:
      return Key::kF2;
    case SDLK_F3:
      return Key::kF3;
    case SDLK_F4:
      return Key::kF4;
    case SDLK_F5:
      return Key::kF5;
    case SDLK_F6:
      return Key::kF6;
    case SDLK_F7:
      return Key::kF7;
    case SDLK_F8:
      return Key::kF8;
    case SDLK_F9:
      return Key::kF9;
    case SDLK_F10:
      return Key::kF10;
    case SDLK_F12:
      return Key::kF12;
    default:
      return std::nullopt;
  }
}

// Keys that only change what others type: pressed alone, they are no key press.
bool IsModifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// A display variable set to nothing names no display, as one unset does.
bool IsSet(const char* name) {
  const char* value = SDL_getenv(name);
  return value && *value;
}

// The video drivers worth trying: those whose display is there, then the
// console's. Left to itself SDL ends with its invisible offscreen driver and
// plays the show to nobody.
std::string VideoDrivers() {
  std::string drivers;
  if (IsSet("DISPLAY")) drivers += "x11,";
  if (IsSet("WAYLAND_DISPLAY")) drivers += "wayland,";
  return drivers + "KMSDRM";
}

SDL_Rect FourByThreeRect(int out_w, int out_h, int mode_w) {
  int w = 0;
  for (int k = 1; mode_w * k <= out_w && mode_w * k * 3 / 4 <= out_h; ++k) w = mode_w * k;
  if (w == 0) w = std::min(out_w, out_h * 4 / 3);
  const int h = w * 3 / 4;
  return SDL_Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// True when the renderer is OpenGL drawn by the processor.
bool IsEmulatedGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto* name = get_string ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
  if (!name) return false;
  return std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
         std::strstr(name, "swrast");
}

}  // namespace

SdlHost::~SdlHost() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool SdlHost::Open(const WindowChoice& choice) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SetDesktopIdentity();
  if (choice.foreign) PrepareForForeignWindow();
  // A driver named in SDL_VIDEODRIVER still wins.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, VideoDrivers().c_str(), SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    const bool unset = !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY");
    error_ = std::string("cannot open a display (") +
             (unset ? "neither DISPLAY nor WAYLAND_DISPLAY is set" : SDL_GetError()) + ")";
    return false;
  }
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) CatchDisplayLoss();
  if (!(choice.foreign ? AdoptWindow(choice.window_id) : OpenOwnWindow(choice.fullscreen))) {
    return false;
  }
  start_counter_ = SDL_GetPerformanceCounter();
  SDL_StartTextInput();
  return true;
}

bool SdlHost::OpenOwnWindow(bool fullscreen) {
  // A comfortable size: the largest whole multiple of 640×480 that fits in
  // about four fifths of the display (full screen, the size it comes back to).
  int width = 640, height = 480;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    const int k = std::max(1, std::min(usable.w * 4 / 5 / 640, usable.h * 4 / 5 / 480));
    width = 640 * k;
    height = 480 * k;
  }
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                       (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ = SDL_CreateWindow("yulecard", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, flags);
  if (!window_) {
    error_ = std::string("cannot open a window (") + SDL_GetError() + ")";
    return false;
  }
  SetWindowIcon(window_);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_ || IsEmulatedGl(renderer_)) {
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    use_surface_ = true;
    if (!SDL_GetWindowSurface(window_)) {
      error_ = std::string("cannot draw into the window (") + SDL_GetError() + ")";
      return false;
    }
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  return true;
}

// Another program's window is drawn into as it is: no icon, no size limits,
// and no OpenGL, which the window's visual may not offer.
bool SdlHost::AdoptWindow(std::optional<unsigned long> id) {
  window_ = AdoptForeignWindow(id, error_);
  if (!window_) return false;
  use_surface_ = true;
  if (!SDL_GetWindowSurface(window_)) {
    error_ = std::string("cannot draw into the window (") + SDL_GetError() + ")";
    return false;
  }
  return true;
}

std::uint64_t SdlHost::NowMs() {
  return static_cast<std::uint64_t>(NowUs() / 1000);
}

// Ctrl-C or SIGTERM from outside ends the program through its exit chain.
void SdlHost::TakeSignal(platform::Machine& machine) {
  if (const int signal = CaughtSignal()) machine.RequestEnd(128 + signal);
  if (ForeignWindowGone()) machine.RequestEnd(0);
}

// Waits are timed in microseconds against a deadline. SDL can wait for events
// only in whole milliseconds, so the last part of a wait is a plain sleep, and
// whatever a wait overslept is taken off the next one (WaitPace).
void SdlHost::Sleep(platform::Machine& machine, std::uint32_t ms) {
  const std::int64_t deadline_us = pace_.Deadline(NowUs(), ms);
  PresentIfChanged(machine);
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(machine, event);
    TakeSignal(machine);
    const std::int64_t now_us = NowUs();
    const std::int64_t left_us = deadline_us - now_us;
    if (machine.requested_end()) return;
    if (left_us <= 0) {
      pace_.Ended(deadline_us, now_us);
      return;
    }
    if (left_us < 1000) {
      std::this_thread::sleep_for(std::chrono::microseconds(left_us));
      continue;
    }
    SDL_Delay(static_cast<std::uint32_t>(std::min<std::int64_t>(left_us / 1000, kMaxSliceMs)));
  }
}

std::int64_t SdlHost::NowUs() const {
  return static_cast<std::int64_t>((SDL_GetPerformanceCounter() - start_counter_) * 1'000'000 /
                                   SDL_GetPerformanceFrequency());
}

void SdlHost::Poll(platform::Machine& machine) {
  PresentIfChanged(machine);
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(machine, event);
  TakeSignal(machine);
}

bool SdlHost::WaitForInput(platform::Machine& machine) {
  PresentIfChanged(machine);
  const std::size_t keys_before = machine.keyboard.size();
  for (;;) {
    SDL_Delay(kMaxSliceMs);
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(machine, event);
    TakeSignal(machine);
    if (machine.requested_end() || machine.keyboard.size() != keys_before ||
        machine.keyboard.break_pending()) {
      return true;
    }
    PresentIfChanged(machine);
  }
}

void SdlHost::HoldScreen(const platform::Machine& machine) {
  Present(machine);
  // Keys pressed before the screen was held are no answer to it, nor is the autorepeat of a
  // key still held down from then (the Enter that answered a prompt, say): the keys already
  // queued go, and those down now count only once let go and pressed again.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
  int key_count = 0;
  const Uint8* down = SDL_GetKeyboardState(&key_count);
  FreshPress fresh({down, static_cast<std::size_t>(key_count)});
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) return;
      if (event.type == SDL_KEYUP) fresh.Released(event.key.keysym.scancode);
      if (event.type == SDL_KEYDOWN && fresh.Pressed(event.key.keysym.scancode, event.key.repeat)) {
        const SDL_Keysym& key = event.key.keysym;
        const bool alt = (key.mod & KMOD_ALT) != 0;
        if (key.sym == SDLK_F11 || (alt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER))) {
          ToggleFullscreen(machine);
        } else if (!IsModifier(key.sym)) {
          return;
        }
      }
      if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        Present(machine);
      }
    }
    if (CaughtSignal() != 0 || ForeignWindowGone()) return;
    SDL_Delay(kMaxSliceMs);
  }
}

void SdlHost::HandleEvent(platform::Machine& machine, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      machine.RequestEnd(0);
      break;
    case SDL_KEYDOWN:
      HandleKey(machine, event.key);
      break;
    case SDL_TEXTINPUT:
      platform::TypeText(machine.keyboard, event.text.text);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Present(machine);
      }
      break;
    default:
      break;
  }
}

void SdlHost::HandleKey(platform::Machine& machine, const SDL_KeyboardEvent& key) {
  const SDL_Keycode code = key.keysym.sym;
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  if (code == SDLK_F11 || (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER))) {
    if (!key.repeat) ToggleFullscreen(machine);
    return;
  }
  if (ctrl && (code == SDLK_c || code == SDLK_PAUSE || code == SDLK_CANCEL)) {
    machine.keyboard.SignalBreak();
    return;
  }
  if (const auto named = KeyFor(code)) machine.keyboard.Push(platform::keys::ForKey(*named));
}

void SdlHost::ToggleFullscreen(const platform::Machine& machine) {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Present(machine);
}

void SdlHost::PresentIfChanged(const platform::Machine& machine) {
  if (screen_.Update(machine.video)) Show();
}

void SdlHost::Present(const platform::Machine& machine) {
  screen_.Update(machine.video);
  Show();
}

void SdlHost::Show() {
  if (use_surface_) {
    PresentThroughSurface();
  } else {
    PresentThroughRenderer();
  }
}

void SdlHost::PresentThroughSurface() {
  const platform::RgbFrame& frame = screen_.frame();
  SDL_Surface* window = SDL_GetWindowSurface(window_);
  if (!window) return;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      // Only read: a blit's source.
      const_cast<std::uint32_t*>(frame.pixels.data()), frame.width, frame.height, 32,
      frame.width * static_cast<int>(sizeof(std::uint32_t)), SDL_PIXELFORMAT_RGB888);
  if (!source) return;
  SDL_Rect target = FourByThreeRect(window->w, window->h, frame.width);
  // The black bars need drawing only when the window's size changed.
  const bool resized = window->w != surface_width_ || window->h != surface_height_;
  if (resized) {
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
    surface_width_ = window->w;
    surface_height_ = window->h;
  }
  const SDL_Rect shown = target;
  SDL_BlitScaled(source, nullptr, window, &target);
  SDL_FreeSurface(source);
  if (resized) {
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_UpdateWindowSurfaceRects(window_, &shown, 1);
  }
}

void SdlHost::PresentThroughRenderer() {
  const platform::RgbFrame& frame = screen_.frame();
  if (!texture_ || texture_width_ != frame.width || texture_height_ != frame.height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 frame.width, frame.height);
    texture_width_ = frame.width;
    texture_height_ = frame.height;
  }
  if (!texture_) return;
  SDL_UpdateTexture(texture_, nullptr, frame.pixels.data(),
                    frame.width * static_cast<int>(sizeof(std::uint32_t)));
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const SDL_Rect target = FourByThreeRect(out_w, out_h, frame.width);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

}  // namespace hosts
