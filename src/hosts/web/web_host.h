// The browser host: the page's clock, its canvas and its keys. Waits sleep
// through Asyncify, so the show stays blocking code while the page runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/show_files.h"
#include "hosts/common/wait_pace.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/video_adapter.h"

namespace hosts {

// The folder of the page's file system that the show starts in, and its files there.
inline constexpr const char* kShowDir = "/show";
inline std::string ShowFile(const char* name) {
  return std::string(kShowDir) + "/" + name;
}

// Modifier bits the page passes with a key.
inline constexpr int kKeyCtrl = 1;
inline constexpr int kKeyAlt = 2;

class WebHost : public platform::Host {
 public:
  // A play starts: the screen is drawn afresh and the pace starts over; the
  // page hears "start".
  void BeginPlay();
  // The next play runs ahead on a virtual clock, as fast as the page can
  // compute it, up to `ms` into the show, and in real time from there on;
  // the page hears "landed" then (at once for 0).
  void RunAheadAtNextPlay(std::uint32_t ms) { run_ahead_ms_ = ms; }

  std::uint64_t NowMs() override;
  void Sleep(platform::Machine& machine, std::uint32_t ms) override;
  void Poll(platform::Machine& machine) override;
  bool WaitForInput(platform::Machine& machine) override;

 private:
  void SleepInRealTime(platform::Machine& machine, std::uint32_t ms, double begin_ms);
  void PresentIfChanged(const platform::Machine& machine);
  // Lets the page take its events and paint, when the show has kept it busy
  // for a while without a wait.
  void YieldIfBusy(const platform::Machine& machine);

  platform::RgbScreen screen_;
  std::vector<std::uint32_t> canvas_pixels_;  // RGBA bytes, as ImageData wants them
  double start_ms_ = 0;
  double last_yield_ms_ = 0;
  WaitPace pace_;
  std::optional<std::uint32_t> run_ahead_ms_;
  // While a play runs ahead: the show's time so far, and where it lands.
  struct Ahead {
    std::uint64_t now_ms;
    std::uint64_t until_ms;
  };
  std::optional<Ahead> ahead_;
};

// A key from the page, by its name in the page's key events ("a", "Enter",
// "F1"), into the keyboard. False when the key means nothing to the PC, so
// the page keeps it.
bool TakeKey(platform::KeyboardBuffer& keyboard, std::string_view key, int modifiers);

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
