#include "desktop_identity.h"

#include <cstdint>

namespace hosts {
namespace {

constexpr int kIconSize = 64;
constexpr std::uint8_t kIconRgba[] = {
#include "window_icon.inc"
};
static_assert(sizeof(kIconRgba) == kIconSize * kIconSize * 4);

}  // namespace

void SetDesktopIdentity() {
  SDL_SetHint("SDL_VIDEO_X11_WMCLASS", YULE_WM_CLASS);
  SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", YULE_WM_CLASS);
  SDL_SetHint(SDL_HINT_APP_NAME, "yulecard");
}

void SetWindowIcon(SDL_Window* window) {
  // SDL copies the pixels; the table stays ours.
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(kIconRgba), kIconSize, kIconSize,
                                         32, kIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;  // no icon is no reason to miss the show
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace hosts
