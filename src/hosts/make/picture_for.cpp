// The card's picture, made and checked before anything is written.
#include "picture_for.h"

#include <string>

#include "assets/picture_check.h"
#include "assets/sapin_painter.h"
#include "hosts/common/signals.h"
#include "photo_decoder.h"

namespace make {

std::optional<int> MakePicture(const std::optional<std::filesystem::path>& photo,
                               const assets::PictureOptions& options, Bytes& picture) {
  if (photo) {
    const std::string name = photo->string();
    assets::Rgba8Image pixels;
    std::string error;
    const bool made = DecodePhoto(*photo, options.crop, pixels, error) &&
                      assets::MakeCardPicture(pixels, options, picture, error);
    // A read the signal cut short is no fault of the photo's.
    if (const int signal = hosts::CaughtSignal()) return Stopped(signal);
    if (!made) return Fail("cannot use " + name + ": " + error);
  } else {
    picture = assets::PaintSapinBmp();
  }
  if (const assets::PictureCheck check = assets::CheckPicture(picture);
      check.verdict != assets::PictureVerdict::kGood) {
    return Fail("the picture made is not one the show draws as meant: " + check.reason);
  }
  if (const int signal = hosts::CaughtSignal()) return Stopped(signal);
  return std::nullopt;
}

}  // namespace make
