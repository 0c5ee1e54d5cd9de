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
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include "desktop_identity.h"

namespace hosts {
namespace {

std::atomic<int> g_end_request{-1};

// The longest single sleep, so that keys, a closed window and signals are
// handled promptly.
constexpr std::uint32_t kMaxSliceMs = 10;
// At most this much of an oversleep is made up by the next wait, so a stall
// (a suspended laptop, a dragged window) does not make the show race.
constexpr std::int64_t kMaxCatchUpUs = 20'000;

// UTF-8 to code points; malformed bytes are skipped.
template <typename Fn>
void ForEachCodePoint(const char* text, Fn fn) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    std::uint32_t cp = *p;
    int extra = 0;
    if (cp >= 0xF0) {
      cp &= 0x07, extra = 3;
    } else if (cp >= 0xE0) {
      cp &= 0x0F, extra = 2;
    } else if (cp >= 0xC0) {
      cp &= 0x1F, extra = 1;
    } else if (cp >= 0x80) {
      ++p;
      continue;
    }
    ++p;
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) cp = (cp << 6) | (*p++ & 0x3F);
    if (extra == 0) fn(cp);
  }
}

// Keys that reach the BIOS buffer through key events rather than text input.
std::optional<platform::KeyPress> KeyFor(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return platform::keys::kEnter;
    case SDLK_BACKSPACE:
      return platform::keys::kBackspace;
    case SDLK_ESCAPE:
      return platform::keys::kEscape;
    case SDLK_TAB:
      return platform::KeyPress{0x0F, 0x09};
    case SDLK_UP:
      return platform::KeyPress{0x48, 0};
    case SDLK_DOWN:
      return platform::KeyPress{0x50, 0};
    case SDLK_LEFT:
      return platform::KeyPress{0x4B, 0};
    case SDLK_RIGHT:
      return platform::KeyPress{0x4D, 0};
    case SDLK_HOME:
      return platform::KeyPress{0x47, 0};
    case SDLK_END:
      return platform::KeyPress{0x4F, 0};
    case SDLK_PAGEUP:
      return platform::KeyPress{0x49, 0};
    case SDLK_PAGEDOWN:
      return platform::KeyPress{0x51, 0};
    case SDLK_INSERT:
      return platform::KeyPress{0x52, 0};
    case SDLK_DELETE:
      return platform::KeyPress{0x53, 0};
    case SDLK_F12:
      return platform::KeyPress{0x86, 0};
    default:
      break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    return platform::KeyPress{static_cast<std::uint8_t>(0x3B + (key - SDLK_F1)), 0};
  }
  return std::nullopt;
}

// The video drivers worth trying: those whose display is there, then the
// console's. Left to itself SDL ends with its invisible offscreen driver and
// plays the show to nobody.
std::string VideoDrivers() {
  std::string drivers;
  if (SDL_getenv("DISPLAY")) drivers += "x11,";
  if (SDL_getenv("WAYLAND_DISPLAY")) drivers += "wayland,";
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

void SdlHost::RequestEnd(int code) {
  g_end_request.store(code);
}

SdlHost::~SdlHost() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool SdlHost::Open() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SetDesktopIdentity();
  // A driver named in SDL_VIDEODRIVER still wins.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, VideoDrivers().c_str(), SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    const bool unset = !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY");
    error_ = std::string("cannot open a display (") +
             (unset ? "neither DISPLAY nor WAYLAND_DISPLAY is set" : SDL_GetError()) + ")";
    return false;
  }
  // A comfortable size: the largest whole multiple of 640×480 that fits in
  // about four fifths of the display.
  int width = 640, height = 480;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    const int k = std::max(1, std::min(usable.w * 4 / 5 / 640, usable.h * 4 / 5 / 480));
    width = 640 * k;
    height = 480 * k;
  }
  window_ = SDL_CreateWindow("yulecard", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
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
  start_counter_ = SDL_GetPerformanceCounter();
  SDL_StartTextInput();
  return true;
}

std::uint64_t SdlHost::NowMs() {
  return static_cast<std::uint64_t>(NowUs() / 1000);
}

void SdlHost::TakeEndRequest() {
  const int code = g_end_request.exchange(-1);
  if (code >= 0 && machine_->pending_end < 0) machine_->pending_end = code;
}

// Waits are timed in microseconds against a deadline. SDL can wait for events
// only in whole milliseconds, so the last part of a wait is a plain sleep, and
// whatever a wait overslept is taken off the next one: the show keeps the pace
// of its waits over thousands of them.
void SdlHost::Sleep(std::uint32_t ms) {
  const std::int64_t deadline_us = NowUs() + std::int64_t{ms} * 1000 - overslept_us_;
  PresentIfChanged();
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    TakeEndRequest();
    const std::int64_t left_us = deadline_us - NowUs();
    if (machine_->pending_end >= 0) return;
    if (left_us <= 0) {
      overslept_us_ = std::min<std::int64_t>(-left_us, kMaxCatchUpUs);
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

void SdlHost::Poll() {
  PresentIfChanged();
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
  TakeEndRequest();
}

bool SdlHost::WaitForInput() {
  PresentIfChanged();
  const std::size_t keys_before = machine_->keyboard.size();
  for (;;) {
    SDL_Delay(kMaxSliceMs);
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    TakeEndRequest();
    if (machine_->pending_end >= 0 || machine_->keyboard.size() != keys_before ||
        machine_->keyboard.break_pending()) {
      return true;
    }
    PresentIfChanged();
  }
}

void SdlHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      if (machine_->pending_end < 0) machine_->pending_end = 0;
      break;
    case SDL_KEYDOWN:
      HandleKey(event.key);
      break;
    case SDL_TEXTINPUT:
      HandleText(event.text.text);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Present();
      }
      break;
    default:
      break;
  }
}

void SdlHost::HandleKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode code = key.keysym.sym;
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  if (code == SDLK_F11 || (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER))) {
    if (!key.repeat) ToggleFullscreen();
    return;
  }
  if (ctrl && (code == SDLK_c || code == SDLK_PAUSE || code == SDLK_CANCEL)) {
    machine_->keyboard.SignalBreak();
    return;
  }
  if (auto press = KeyFor(code)) machine_->keyboard.Push(*press);
}

void SdlHost::HandleText(const char* utf8) {
  ForEachCodePoint(utf8, [this](std::uint32_t cp) {
    if (cp < 0x80) {
      machine_->keyboard.Push(platform::keys::ForCharacter(static_cast<char>(cp)));
    } else if (cp < 0x100) {
      machine_->keyboard.Push(platform::KeyPress{0, static_cast<std::uint8_t>(cp)});
    }
  });
}

void SdlHost::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Present();
}

void SdlHost::PresentIfChanged() {
  if (machine_->video.change_count() != presented_change_) Present();
}

void SdlHost::Present() {
  const platform::VideoAdapter& video = machine_->video;
  presented_change_ = video.change_count();
  video.ScanOut(scan_);
  platform::ToRgb(scan_, frame_);
  if (use_surface_) {
    PresentThroughSurface();
  } else {
    PresentThroughRenderer();
  }
}

void SdlHost::PresentThroughSurface() {
  SDL_Surface* window = SDL_GetWindowSurface(window_);
  if (!window) return;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      frame_.pixels.data(), frame_.width, frame_.height, 32,
      frame_.width * static_cast<int>(sizeof(std::uint32_t)), SDL_PIXELFORMAT_RGB888);
  if (!source) return;
  SDL_Rect target = FourByThreeRect(window->w, window->h, frame_.width);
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
  if (!texture_ || texture_width_ != frame_.width || texture_height_ != frame_.height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 frame_.width, frame_.height);
    texture_width_ = frame_.width;
    texture_height_ = frame_.height;
  }
  if (!texture_) return;
  SDL_UpdateTexture(texture_, nullptr, frame_.pixels.data(),
                    frame_.width * static_cast<int>(sizeof(std::uint32_t)));
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const SDL_Rect target = FourByThreeRect(out_w, out_h, frame_.width);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

}  // namespace hosts
