// The browser host.
//
// Time: a wait sleeps through emscripten_sleep (a timer of the page) in
// slices until its deadline, presenting first when the screen changed, so a
// present never lengthens a wait. The page's timers wake a few milliseconds
// late, and over the greeting's 240 short frames that would add up to seconds;
// so what one wait overslept is taken off the next (WaitPace). Time the show itself
// spends between waits still counts, as on the desktop.
//
// A play may run ahead first (the maker's preview jumps so): its waits then
// pass at once on a virtual clock, the page yielding now and then, up to the
// moment asked; the screen is presented there and the show goes on in real
// time, so the page shows what the recorder's snapshot of that moment shows.
//
// Screen: the adapter's frame at its native size goes into the canvas's
// ImageData; the page's style scales the canvas to 4:3 with sharp pixels.
#include "web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace {

// The page's hooks. Each is optional: a page without them still plays.
// clang-format off
EM_JS(void, PagePresent, (const void* rgba, int width, int height), {
  const canvas = Module["canvas"];
  if (!canvas) return;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
});

EM_JS(void, PageEvent, (const char* name, double a, double b, double c), {
  if (Module["onShow"]) Module["onShow"](UTF8ToString(name), a, b, c);
});

EM_JS(void, PageConsole, (const char* text), {
  if (Module["onConsole"]) Module["onConsole"](UTF8ToString(text));
});
// clang-format on

// The longest single sleep, so that a request to end is noticed promptly.
constexpr double kMaxSliceMs = 50;
// How long a prompt sleeps between looks at the keyboard.
constexpr unsigned kInputSliceMs = 20;
// The show may keep the page busy this long without a wait before it yields.
constexpr double kMaxBusyMs = 100;

// The page's clock, in whole microseconds as the pace of waits counts them.
std::int64_t Us(double ms) {
  return static_cast<std::int64_t>(std::llround(ms * 1000.0));
}

// Keys that reach the BIOS buffer by their name rather than as characters.
// F11 stays the browser's own full screen.
std::optional<platform::keys::Key> KeyForName(std::string_view name) {
  using platform::keys::Key;
  struct Named {
    std::string_view name;
    Key key;
  };
  static constexpr Named kNamed[] = {
      {"Enter", Key::kEnter},    {"Backspace", Key::kBackspace},
      {"Escape", Key::kEscape},  {"Tab", Key::kTab},
      {"ArrowUp", Key::kUp},     {"ArrowDown", Key::kDown},
      {"ArrowLeft", Key::kLeft}, {"ArrowRight", Key::kRight},
      {"Home", Key::kHome},      {"End", Key::kEnd},
      {"PageUp", Key::kPageUp},  {"PageDown", Key::kPageDown},
      {"Insert", Key::kInsert},  {"Delete", Key::kDelete},
      {"F1", Key::kF1},          {"F2", Key::kF2},
      {"F3", Key::kF3},          {"F4", Key::kF4},
      {"F5", Key::kF5},          {"F6", Key::kF6},
      {"F7", Key::kF7},          {"F8", Key::kF8},
      {"F9", Key::kF9},          {"F10", Key::kF10},
      {"F12", Key::kF12},
  };
  for (const Named& named : kNamed) {
    if (named.name == name) return named.key;
  }
  return std::nullopt;
}

}  // namespace

namespace hosts {

void WebHost::BeginPlay() {
  screen_ = platform::RgbScreen();
  start_ms_ = emscripten_get_now();
  last_yield_ms_ = start_ms_;
  pace_.Restart();
  ahead_.reset();
  if (run_ahead_ms_) ahead_ = Ahead{0, *run_ahead_ms_};
  run_ahead_ms_.reset();
  PageEvent("start", 0, start_ms_, 0);
}

std::uint64_t WebHost::NowMs() {
  if (ahead_) return ahead_->now_ms;
  return static_cast<std::uint64_t>(std::max(0.0, emscripten_get_now() - start_ms_));
}

void WebHost::Sleep(platform::Machine& machine, std::uint32_t ms) {
  const double begin_ms = emscripten_get_now();
  if (!ahead_) {
    SleepInRealTime(machine, ms, begin_ms);
    return;
  }
  // A wait that ends by the landing passes at once; the one the landing
  // falls in is the first of real time, from the landing on.
  if (ahead_->now_ms + ms <= ahead_->until_ms) {
    ahead_->now_ms += ms;
    if (emscripten_get_now() - last_yield_ms_ >= kMaxBusyMs) {
      emscripten_sleep(0);
      last_yield_ms_ = emscripten_get_now();
    }
    PageEvent("wait", ms, begin_ms, emscripten_get_now());
    return;
  }
  const std::uint64_t landed_ms = ahead_->until_ms;
  const auto rest = static_cast<std::uint32_t>(ahead_->now_ms + ms - landed_ms);
  ahead_.reset();
  start_ms_ = emscripten_get_now() - static_cast<double>(landed_ms);
  PresentIfChanged(machine);
  PageEvent("landed", static_cast<double>(landed_ms), 0, 0);
  SleepInRealTime(machine, rest, begin_ms);
}

void WebHost::SleepInRealTime(platform::Machine& machine, std::uint32_t ms, double begin_ms) {
  const std::int64_t deadline_us = pace_.Deadline(Us(begin_ms), ms);
  const double deadline_ms = static_cast<double>(deadline_us) / 1000.0;
  PresentIfChanged(machine);
  double now_ms = emscripten_get_now();
  while (now_ms < deadline_ms && !machine.requested_end()) {
    const double slice_ms = std::min(deadline_ms - now_ms, kMaxSliceMs);
    emscripten_sleep(static_cast<unsigned>(std::ceil(slice_ms)));
    now_ms = emscripten_get_now();
    last_yield_ms_ = now_ms;
  }
  pace_.Ended(deadline_us, Us(now_ms));
  YieldIfBusy(machine);
  PageEvent("wait", ms, begin_ms, emscripten_get_now());
}

void WebHost::Poll(platform::Machine& machine) {
  YieldIfBusy(machine);
}

bool WebHost::WaitForInput(platform::Machine& machine) {
  const std::size_t keys_before = machine.keyboard.size();
  for (;;) {
    PresentIfChanged(machine);
    emscripten_sleep(kInputSliceMs);
    last_yield_ms_ = emscripten_get_now();
    if (machine.requested_end() || machine.keyboard.size() != keys_before ||
        machine.keyboard.break_pending()) {
      return true;
    }
  }
}

void WebHost::YieldIfBusy(const platform::Machine& machine) {
  if (emscripten_get_now() - last_yield_ms_ < kMaxBusyMs) return;
  PresentIfChanged(machine);
  emscripten_sleep(0);
  last_yield_ms_ = emscripten_get_now();
}

bool TakeKey(platform::KeyboardBuffer& keyboard, std::string_view key, int modifiers) {
  const bool ctrl = (modifiers & kKeyCtrl) != 0;
  const bool alt = (modifiers & kKeyAlt) != 0;
  if (ctrl && !alt) {
    // Ctrl-C and Ctrl-Break are the PC's; every other shortcut stays the browser's.
    if (key == "c" || key == "C" || key == "Pause" || key == "Cancel") {
      keyboard.SignalBreak();
      return true;
    }
    return false;
  }
  if (alt && !ctrl) return false;  // menus of the browser
  if (const auto named = KeyForName(key)) {
    keyboard.Push(platform::keys::ForKey(*named));
    return true;
  }
  // A character (Ctrl together with Alt is AltGr on some layouts): a name of
  // exactly one; longer names ("Shift") mean nothing to the PC.
  std::size_t end = 0;
  const std::optional<char32_t> character = platform::NextUtf8(key, end);
  if (!character || end != key.size()) return false;
  if (const auto press = platform::keys::ForTypedCharacter(*character)) keyboard.Push(*press);
  return true;
}

void WebHost::PresentIfChanged(const platform::Machine& machine) {
  if (!screen_.Update(machine.video)) return;
  const platform::RgbFrame& frame = screen_.frame();
  canvas_pixels_.resize(frame.pixels.size());
  // 0x00RRGGBB to the bytes R, G, B, 255 in memory order.
  std::transform(
      frame.pixels.begin(), frame.pixels.end(), canvas_pixels_.begin(), [](std::uint32_t rgb) {
        return 0xFF000000u | ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
      });
  PagePresent(canvas_pixels_.data(), frame.width, frame.height);
}

void PageTrace::OnGraphEnter(std::int16_t /*driver*/, std::int16_t mode, int width, int height) {
  PageEvent("graph", mode, width, height);
}

void PageTrace::OnGraphLeave() {
  PageEvent("text", 0, 0, 0);
}

void PageTrace::OnBiosMode(std::uint16_t mode, bool ok) {
  PageEvent("bios", mode, ok, 0);
}

void PageTrace::OnKeyWaiting(bool waiting) {
  PageEvent("key-check", waiting, emscripten_get_now(), 0);
}

void PageTrace::OnConsoleOutput(std::string_view text) {
  const std::string copy(text);
  PageConsole(copy.c_str());
}

void PageTrace::OnExit(int code) {
  PageEvent("exit", code, emscripten_get_now(), 0);
}

}  // namespace hosts
