// A card's link on real photos: its size, the coding it chose, and the
// picture the link makes against the picture the photo makes, as the show's
// DAC shows them, over the photo's area.
//   link-bench KIND=PHOTO...
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/card_link.h"
#include "assets/card_picture.h"
#include "hosts/make/photo_decoder.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  int missed = 0;
  // Beside the figure held to its target: each coding the link chose between
  // (lossy WebP at a quality, or the picture's own colours losslessly), the
  // lossy one being the link as it was before the choice; and the time taken
  // to make the link, as yulecard-make and the page take it.
  std::printf("%-11s %-14s %-5s %6s %8s %6s %8s %7s %-16s %-16s\n", "kind", "photo", "place",
              "bytes", "PSNR dB", "target", "coding", "ms", "lossy (earlier)", "lossless");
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
      std::vector<std::uint8_t> made;
      std::string error, link;
      const assets::Rect area = assets::PhotoArea(place);
      assets::LinkPhoto carried{{}, place, options.snow};
      assets::LinkCard card;
      assets::LinkCoding coding;
      std::vector<assets::LinkCoding> tried;
      double ms = 0;
      const auto timed = [&] {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = assets::MakeCardLink("", "", &carried, link, coding, error, &tried);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
        return ok;
      };
      const bool ok =
          make::DecodePhoto(path, options.crop, photo, error) &&
          assets::MakeCardPicture(photo, options, made, error) &&
          assets::ScalePhoto(photo, options.crop, area.width, area.height, carried.rgb, error) &&
          timed() && assets::ReadCardLink(link, card, error);
      if (!ok || card.picture.empty()) {
        std::printf("%-11s %s: %s%s\n", kind.c_str(), path.filename().c_str(), error.c_str(),
                    card.photo_problem.c_str());
        ++missed;
        continue;
      }
      // Measured here again, from the photo as the maker takes it and the link as read.
      const double psnr =
          assets::Psnr(assets::ShownArea(made, area), assets::ShownArea(card.picture, area));
      const double target = full ? 30 : 32;
      const std::size_t most = full ? assets::kMostFullLinkBytes : assets::kMostFramedLinkBytes;
      missed += psnr < target || link.size() > most;
      const auto figure = [](const assets::LinkCoding& c) {
        char text[40];
        std::snprintf(text, sizeof text, "%zu %.2f", c.bytes, c.psnr);
        return std::string(c.level < 0 ? "none fits" : text);
      };
      std::string name = path.filename().string();
      if (name.size() > 14) name = name.substr(0, 13) + "~";
      std::printf("%-11s %-14s %-5s %6zu %8.2f %6s %8s %7.0f %-16s %-16s\n", kind.c_str(),
                  name.c_str(), full ? "full" : "frame", link.size(), psnr,
                  full ? ">= 30" : ">= 32",
                  ((coding.lossless ? "c" : "q") + std::to_string(coding.level)).c_str(), ms,
                  figure(tried.at(0)).c_str(), figure(tried.at(1)).c_str());
    }
  }
  std::printf(
      "coding: qN lossy WebP at quality N, cN the picture's N colours losslessly; "
      "the link at most %zu bytes framed, %zu full (the fragment alone)\n"
      "links over their size or below their PSNR: %d (target: 0)\n",
      assets::kMostFramedLinkBytes, assets::kMostFullLinkBytes, missed);
  vips_shutdown();
  return 0;
}
