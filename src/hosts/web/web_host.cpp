// The browser host.
//
// Time: a wait sleeps through emscripten_sleep (a timer of the page) in
// slices until its deadline, presenting first when the screen changed, so a
// present never lengthens a wait. The page's timers wake a few milliseconds
// late, and over the greeting's 240 short frames that would add up to seconds;
// so what one wait overslept is taken off the next. Time the show itself
// spends between waits still counts, as on the desktop.
//
// Screen: the adapter's frame at its native size goes into the canvas's
// ImageData; the page's style scales the canvas to 4:3 with sharp pixels.
#include "web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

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
// Oversleep beyond this is not made up: a page in the background, or a
// stalled machine, loses the time as a slow PC would, instead of racing after.
constexpr double kMaxOversleepMs = 40;
// The show may keep the page busy this long without a wait before it yields.
constexpr double kMaxBusyMs = 100;

// Keys that reach the BIOS buffer by their name rather than as characters.
std::optional<platform::KeyPress> KeyForName(std::string_view key) {
  struct Named {
    std::string_view name;
    platform::KeyPress press;
  };
  static constexpr Named kNamed[] = {
      {"Enter", platform::keys::kEnter},
      {"Backspace", platform::keys::kBackspace},
      {"Escape", platform::keys::kEscape},
      {"Tab", {0x0F, 0x09}},
      {"ArrowUp", {0x48, 0}},
      {"ArrowDown", {0x50, 0}},
      {"ArrowLeft", {0x4B, 0}},
      {"ArrowRight", {0x4D, 0}},
      {"Home", {0x47, 0}},
      {"End", {0x4F, 0}},
      {"PageUp", {0x49, 0}},
      {"PageDown", {0x51, 0}},
      {"Insert", {0x52, 0}},
      {"Delete", {0x53, 0}},
      {"F12", {0x86, 0}},
  };
  for (const Named& named : kNamed) {
    if (named.name == key) return named.press;
  }
  // F1 to F10; F11 stays the browser's own full screen.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 10) {
      return platform::KeyPress{static_cast<std::uint8_t>(0x3B + number - 1), 0};
    }
  }
  return std::nullopt;
}

// The one code point that a UTF-8 key name holds, or nothing for longer names.
std::optional<std::uint32_t> SingleCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  std::uint32_t code_point = lead;
  if (lead >= 0xF0) {
    length = 4, code_point = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3, code_point = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2, code_point = lead & 0x1F;
  } else if (lead >= 0x80) {
    return std::nullopt;
  }
  if (text.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return code_point;
}

}  // namespace

namespace hosts {

void WebHost::Attach(platform::Machine& machine) {
  machine_ = &machine;
  presented_change_ = UINT64_MAX;
  start_ms_ = emscripten_get_now();
  last_yield_ms_ = start_ms_;
  oversleep_ms_ = 0;
  PageEvent("start", 0, start_ms_, 0);
}

void WebHost::Detach() {
  machine_ = nullptr;
}

std::uint64_t WebHost::NowMs() {
  return static_cast<std::uint64_t>(std::max(0.0, emscripten_get_now() - start_ms_));
}

void WebHost::Sleep(std::uint32_t ms) {
  const double begin_ms = emscripten_get_now();
  const double deadline_ms = begin_ms + ms - oversleep_ms_;
  PresentIfChanged();
  double now_ms = emscripten_get_now();
  while (now_ms < deadline_ms && machine_->pending_end < 0) {
    const double slice_ms = std::min(deadline_ms - now_ms, kMaxSliceMs);
    emscripten_sleep(static_cast<unsigned>(std::ceil(slice_ms)));
    now_ms = emscripten_get_now();
    last_yield_ms_ = now_ms;
  }
  oversleep_ms_ = std::clamp(now_ms - deadline_ms, 0.0, kMaxOversleepMs);
  YieldIfBusy();
  PageEvent("wait", ms, begin_ms, emscripten_get_now());
}

void WebHost::Poll() {
  YieldIfBusy();
}

bool WebHost::WaitForInput() {
  const std::size_t keys_before = machine_->keyboard.size();
  for (;;) {
    PresentIfChanged();
    emscripten_sleep(kInputSliceMs);
    last_yield_ms_ = emscripten_get_now();
    if (machine_->pending_end >= 0 || machine_->keyboard.size() != keys_before ||
        machine_->keyboard.break_pending()) {
      return true;
    }
  }
}

void WebHost::YieldIfBusy() {
  if (emscripten_get_now() - last_yield_ms_ < kMaxBusyMs) return;
  PresentIfChanged();
  emscripten_sleep(0);
  last_yield_ms_ = emscripten_get_now();
}

bool WebHost::TakeKey(std::string_view key, int modifiers) {
  if (!machine_) return false;
  const bool ctrl = (modifiers & kKeyCtrl) != 0;
  const bool alt = (modifiers & kKeyAlt) != 0;
  platform::KeyboardBuffer& keyboard = machine_->keyboard;
  if (ctrl && !alt) {
    // Ctrl-C and Ctrl-Break are the PC's; every other shortcut stays the browser's.
    if (key == "c" || key == "C" || key == "Pause" || key == "Cancel") {
      keyboard.SignalBreak();
      return true;
    }
    return false;
  }
  if (alt && !ctrl) return false;  // menus of the browser
  if (auto press = KeyForName(key)) {
    keyboard.Push(*press);
    return true;
  }
  // A character (Ctrl together with Alt is AltGr on some layouts).
  const std::optional<std::uint32_t> code_point = SingleCodePoint(key);
  if (!code_point) return false;
  if (*code_point < 0x80) {
    keyboard.Push(platform::keys::ForCharacter(static_cast<char>(*code_point)));
  } else if (*code_point < 0x100) {
    keyboard.Push(platform::KeyPress{0, static_cast<std::uint8_t>(*code_point)});
  }
  return true;
}

void WebHost::RequestEnd(int code) {
  if (machine_ && machine_->pending_end < 0) machine_->pending_end = code;
}

void WebHost::PresentIfChanged() {
  if (machine_->video.change_count() != presented_change_) Present();
}

void WebHost::Present() {
  const platform::VideoAdapter& video = machine_->video;
  presented_change_ = video.change_count();
  video.ScanOut(scan_);
  platform::ToRgb(scan_, frame_);
  canvas_pixels_.resize(frame_.pixels.size());
  // 0x00RRGGBB to the bytes R, G, B, 255 in memory order.
  std::transform(
      frame_.pixels.begin(), frame_.pixels.end(), canvas_pixels_.begin(), [](std::uint32_t rgb) {
        return 0xFF000000u | ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
      });
  PagePresent(canvas_pixels_.data(), frame_.width, frame_.height);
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
