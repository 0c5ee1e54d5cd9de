// The card's picture, made and checked before anything is written.
#include "picture_for.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assets/card_picture.h"
#include "assets/picture_check.h"
#include "hosts/common/signals.h"
#include "photo_decoder.h"

namespace make {

std::optional<int> MakePicture(const std::optional<std::filesystem::path>& photo,
                               const assets::PictureOptions& options, Bytes& picture,
                               std::optional<assets::LinkPhoto>* link_photo) {
  if (photo) {
    const std::string name = photo->string();
    std::string error;
    const assets::Rect area = assets::PhotoArea(options.place);
    // A card made from a photo (the page's maker does the same).
    assets::PictureOptions quick = options;
    quick.search = assets::Search::kQuick;
    std::vector<std::uint8_t> scaled;
    const bool made =
        DecodeScaledPhoto(*photo, options.crop, area.width, area.height, scaled, error) &&
        assets::CardPictureOfArea(scaled, quick, picture, error);
    // The link carries the photo as the picture takes it, before quantising.
    if (made && link_photo) {
      *link_photo = assets::LinkPhoto{std::move(scaled), options.place, options.snow};
    }
    // A read the signal cut short is no fault of the photo's.
    if (const int signal = hosts::CaughtSignal()) return Stopped(signal);
    if (!made) return Fail("cannot use " + name + ": " + error);
  } else {
    const std::span<const std::uint8_t> painted = assets::BuiltSapinBmp();
    picture.assign(painted.begin(), painted.end());
  }
  if (const assets::PictureCheck check = assets::CheckPicture(picture);
      check.verdict != assets::PictureVerdict::kGood) {
    return Fail("the picture made is not one the show draws as meant: " + check.reason);
  }
  if (const int signal = hosts::CaughtSignal()) return Stopped(signal);
  return std::nullopt;
}

}  // namespace make
