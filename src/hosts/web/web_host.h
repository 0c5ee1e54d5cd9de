// The browser host: the page's clock, its canvas and its keys. Waits sleep
// through Asyncify, so the show stays blocking code while the page runs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/video_adapter.h"

namespace hosts {

// Modifier bits the page passes with a key.
inline constexpr int kKeyCtrl = 1;
inline constexpr int kKeyAlt = 2;

class WebHost : public platform::Host {
 public:
  // The machine receives the page's keys until Detach.
  void Attach(platform::Machine& machine);
  void Detach();
  bool attached() const { return machine_ != nullptr; }

  std::uint64_t NowMs() override;
  void Sleep(std::uint32_t ms) override;
  void Poll() override;
  bool WaitForInput() override;

  // A key from the page, by its name in the page's key events ("a", "Enter",
  // "F1"). False when the key means nothing to the PC, so the page keeps it.
  bool TakeKey(std::string_view key, int modifiers);
  // The page asks the running program to end at its next wait or poll.
  void RequestEnd(int code);

 private:
  void PresentIfChanged();
  void Present();
  // Lets the page take its events and paint, when the show has kept it busy
  // for a while without a wait.
  void YieldIfBusy();

  platform::Machine* machine_ = nullptr;
  platform::IndexedFrame scan_;
  platform::RgbFrame frame_;
  std::vector<std::uint32_t> canvas_pixels_;  // RGBA bytes, as ImageData wants them
  std::uint64_t presented_change_ = UINT64_MAX;
  double start_ms_ = 0;
  double last_yield_ms_ = 0;
  // How far the previous wait overslept its deadline; taken off the next one.
  double oversleep_ms_ = 0;
};

// Watches the program for the page: key checks, mode changes, console text
// and the exit, handed on to the page's hooks.
class PageTrace : public platform::Observer {
 public:
  void OnGraphEnter(std::int16_t driver, std::int16_t mode, int width, int height) override;
  void OnGraphLeave() override;
  void OnBiosMode(std::uint16_t mode, bool ok) override;
  void OnKeyWaiting(bool waiting) override;
  void OnConsoleOutput(std::string_view text) override;
  void OnExit(int code) override;
};

}  // namespace hosts
