// The SDL2 window host: real time, a window that shows the adapter's image at
// 4:3, and the keyboard. No other file of the window program knows SDL.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/common/wait_pace.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video_adapter.h"

namespace hosts {

// Where the show is drawn: a window of its own, or one another program made.
struct WindowChoice {
  bool fullscreen = false;  // its own window, full screen from the start
  // A screensaver's use: draw into an X11 window made by another program,
  // `window_id`, or the root window when that is not set.
  bool foreign = false;
  std::optional<unsigned long> window_id;
};

class SdlHost : public platform::Host {
 public:
  SdlHost() = default;
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Opens the window, or adopts the foreign one; false with error() set when
  // there is no display or no such window.
  bool Open(const WindowChoice& choice = {});
  const std::string& error() const { return error_; }

  std::uint64_t NowMs() override;
  void Sleep(platform::Machine& machine, std::uint32_t ms) override;
  void Poll(platform::Machine& machine) override;
  bool WaitForInput(platform::Machine& machine) override;

  // After the program: its last screen stays on view until a key pressed after
  // it is held (a modifier alone is none), the window's close or a signal, as a
  // DOS screen kept the last text of a program that failed.
  void HoldScreen(const platform::Machine& machine);

 private:
  bool OpenOwnWindow(bool fullscreen);
  bool AdoptWindow(std::optional<unsigned long> id);
  void HandleEvent(platform::Machine& machine, const SDL_Event& event);
  void HandleKey(platform::Machine& machine, const SDL_KeyboardEvent& key);
  void TakeSignal(platform::Machine& machine);
  std::int64_t NowUs() const;
  void PresentIfChanged(const platform::Machine& machine);
  void Present(const platform::Machine& machine);
  void Show();
  void PresentThroughRenderer();
  void PresentThroughSurface();
  void ToggleFullscreen(const platform::Machine& machine);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // Without a real GPU the window surface is cheaper than an emulated one.
  bool use_surface_ = false;
  int surface_width_ = 0;
  int surface_height_ = 0;
  int texture_width_ = 0;
  int texture_height_ = 0;
  platform::RgbScreen screen_;
  std::uint64_t start_counter_ = 0;
  WaitPace pace_;
  std::string error_;
};

}  // namespace hosts
