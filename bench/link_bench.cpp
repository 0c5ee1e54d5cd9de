// A card's link on real photos: its size at the best WebP quality that fits,
// and the picture the link makes against the picture the photo makes, as
// the show's DAC shows them, over the photo's area.
//   link-bench KIND=PHOTO...
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/card_link.h"
#include "assets/card_picture.h"
#include "hosts/make/photo_decoder.h"

namespace {

namespace fs = std::filesystem;

// The colour the show shows at (x, y) of a SAPIN640.BMP: its entry through the 6-bit DAC.
int Shown(const std::vector<std::uint8_t>& bmp, int x, int y, int c) {
  const int index = bmp[1078 + static_cast<std::size_t>(479 - y) * 640 + x];
  const int six = bmp[54 + index * 4 + 2 - c] >> 2;
  return (six << 2) | (six >> 4);
}

double AreaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                const assets::Rect& area) {
  double sum = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = Shown(a, x, y, c) - Shown(b, x, y, c);
        sum += d * d;
      }
    }
  }
  const double mse = sum / (3.0 * area.width * area.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The same of RGB rows of the photo area, against the picture as the show shows it
// (the picture's own quantising alone), or against other rows (the WebP alone).
double RowsPsnr(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>* bmp,
                const std::vector<std::uint8_t>& other, const assets::Rect& area) {
  double sum = 0;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const std::size_t at = (static_cast<std::size_t>(y) * area.width + x) * 3 + c;
        const double d =
            rgb[at] - (bmp ? Shown(*bmp, area.x + x, area.y + y, c) : static_cast<int>(other[at]));
        sum += d * d;
      }
    }
  }
  const double mse = sum / (3.0 * area.width * area.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  int missed = 0;
  // Beside the figure held to its target, what makes it: the WebP alone against
  // the scaled photo, and each picture's own quantising against what it was made of.
  std::printf("%-10s %-36s %-5s %9s %7s %8s %8s %6s %6s %6s\n", "kind", "photo", "place", "bytes",
              "quality", "PSNR dB", "target", "WebP", "photo", "link");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    const std::string kind = arg.substr(0, eq);
    const fs::path path = arg.substr(eq + 1);
    for (const assets::Place place : {assets::Place::kFrame, assets::Place::kFull}) {
      const bool full = place == assets::Place::kFull;
      assets::PictureOptions options;
      options.place = place;
      options.search = assets::Search::kQuick;  // the picture as yulecard-make makes it
      assets::Rgba8Image photo;
      std::vector<std::uint8_t> made, linked;
      std::string error, link;
      int quality = 0;
      const assets::Rect area = assets::PhotoArea(place);
      assets::LinkPhoto carried{{}, place, options.snow};
      assets::LinkCard card;
      const bool ok =
          make::DecodePhoto(path, options.crop, photo, error) &&
          assets::MakeCardPicture(photo, options, made, error) &&
          assets::ScalePhoto(photo, options.crop, area.width, area.height, carried.rgb, error) &&
          assets::MakeCardLink("", "", &carried, link, quality, error) &&
          assets::ReadCardLink(link, card, error);
      if (!ok || card.picture.empty()) {
        std::printf("%-10s %s: %s%s\n", kind.c_str(), path.filename().c_str(), error.c_str(),
                    card.photo_problem.c_str());
        ++missed;
        continue;
      }
      const double psnr = AreaPsnr(made, card.picture, area);
      const double target = full ? 30 : 32;
      const std::size_t most = full ? assets::kMostFullLinkBytes : assets::kMostFramedLinkBytes;
      missed += psnr < target || link.size() > most;
      std::printf("%-10s %-36s %-5s %9zu %7d %8.2f %8s %6.2f %6.2f %6.2f\n", kind.c_str(),
                  path.filename().c_str(), full ? "full" : "frame", link.size(), quality, psnr,
                  full ? ">= 30" : ">= 32", RowsPsnr(carried.rgb, nullptr, card.photo.rgb, area),
                  RowsPsnr(carried.rgb, &made, {}, area),
                  RowsPsnr(card.photo.rgb, &card.picture, {}, area));
    }
  }
  std::printf(
      "links over 16 KiB framed or 48 KiB full (the fragment alone), or below their "
      "PSNR: %d (target: 0)\n",
      missed);
  vips_shutdown();
  return 0;
}
