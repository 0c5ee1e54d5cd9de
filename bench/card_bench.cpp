// The card maker's quantiser on real photos, apart from its scaling: each
// photo comes already 640x480 in sRGB (scaled by one outside tool, bench/run),
// and both our picture and pngquant 240's of the same pixels are seen as the
// show's 6-bit DAC shows them. Printed beside the targets: PSNR against the
// photo, at least pngquant's minus 0.5 dB; each channel's mean within 1 level
// of the photo's.
//   card-bench KIND=PHOTO.png...
#include <unistd.h>
#include <vips/vips.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/card_picture.h"
#include "hosts/make/photo_decoder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;
constexpr double kPsnrSlack = 0.5;  // dB below pngquant's
constexpr double kMeanSlack = 1.0;  // levels a channel's mean may move

struct Score {
  double psnr = 0;
  std::array<double, 3> mean_offset{};  // picture's mean minus the photo's, per channel
};

Score Compare(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& photo) {
  Score score;
  double sum = 0;
  for (std::size_t i = 0; i < photo.size(); ++i) {
    const double d = static_cast<double>(picture[i]) - photo[i];
    sum += d * d;
    score.mean_offset[i % 3] += d;
  }
  for (double& m : score.mean_offset) m /= static_cast<double>(photo.size() / 3);
  const double mse = sum / static_cast<double>(photo.size());
  score.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  return score;
}

double WorstMean(const Score& s) {
  double worst = 0;
  for (double m : s.mean_offset) worst = std::max(worst, std::abs(m));
  return worst;
}

std::uint8_t ThroughDac(int stored) {
  const int six = stored >> 2;
  return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

// The picture as the show shows it: each index through the 6-bit DAC, as RGB.
std::vector<std::uint8_t> Shown(const std::vector<std::uint8_t>& bmp) {
  std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int index = bmp[1078 + static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x];
      for (int c = 0; c < 3; ++c) {
        rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] =
            ThroughDac(bmp[54 + index * 4 + 2 - c]);
      }
    }
  }
  return rgb;
}

// A file's pixels as RGB, exactly as stored (the bench's photos carry no profile).
bool ReadRgb(const fs::path& path, std::vector<std::uint8_t>& out) {
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (!image) return false;
  VipsImage* rgb = nullptr;
  const int code = image->Bands == 3 ? vips_copy(image, &rgb, nullptr)
                                     : vips_extract_band(image, &rgb, 0, "n", 3, nullptr);
  g_object_unref(image);
  if (code != 0) return false;
  std::size_t size = 0;
  void* pixels = rgb->Xsize == kWidth && rgb->Ysize == kHeight
                     ? vips_image_write_to_memory(rgb, &size)
                     : nullptr;
  g_object_unref(rgb);
  if (!pixels) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(pixels);
  out.assign(bytes, bytes + size);
  g_free(pixels);
  return out.size() == static_cast<std::size_t>(kWidth) * kHeight * 3;
}

// pngquant 240 (its defaults: speed 4, dithering) on the same file, as RGB.
bool Pngquant(const fs::path& photo, const fs::path& scratch, std::vector<std::uint8_t>& out) {
  const fs::path quantised = scratch / "240.png";
  const std::string command =
      "pngquant --force --output '" + quantised.string() + "' 240 '" + photo.string() + "'";
  if (std::system(command.c_str()) != 0) return false;
  VipsImage* back = vips_image_new_from_file(quantised.c_str(), nullptr);
  VipsImage* rgb = nullptr;
  if (!back || vips_colourspace(back, &rgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return false;
  g_object_unref(back);
  VipsImage* three = nullptr;
  const int code = rgb->Bands == 3 ? vips_copy(rgb, &three, nullptr)
                                   : vips_extract_band(rgb, &three, 0, "n", 3, nullptr);
  g_object_unref(rgb);
  if (code != 0) return false;
  std::size_t size = 0;
  void* pixels = vips_image_write_to_memory(three, &size);
  g_object_unref(three);
  const auto* bytes = static_cast<const std::uint8_t*>(pixels);
  out.assign(bytes, bytes + size);
  g_free(pixels);
  return out.size() == static_cast<std::size_t>(kWidth) * kHeight * 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const fs::path scratch = fs::temp_directory_path() / ("card-bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  std::printf(
      "The photo already 640x480 sRGB; both pictures as the show's 6-bit DAC shows them.\n"
      "PSNR in dB against the photo (ours: target at least pq - %.1f); channel means'\n"
      "offsets from the photo's in levels, R/G/B (ours: target within %.0f); ms = file to "
      "picture\n",
      kPsnrSlack, kMeanSlack);
  std::printf("%-11s %-40s %6s %6s %7s %-20s %-20s %5s\n", "kind", "photo", "ours", "pq", "ours-pq",
              "ours' means", "pq's means", "ms");
  int missed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string kind = arg.substr(0, arg.find('='));
    const fs::path path = arg.substr(arg.find('=') + 1);
    const auto start = std::chrono::steady_clock::now();
    assets::Rgba8Image photo;
    std::string error;
    std::vector<std::uint8_t> bmp, pixels, theirs;
    // Full place, no dark mapping: the photo alone in entries 16-255.
    // The quick search, as yulecard-make makes a card from a photo.
    const assets::PictureOptions options{
        {}, assets::Place::kFull, assets::Snow::kNone, assets::Search::kQuick};
    if (!make::DecodePhoto(path, {}, photo, error) ||
        !assets::MakeCardPicture(photo, options, bmp, error)) {
      std::printf("%-11s %s: %s\n", kind.c_str(), path.filename().c_str(), error.c_str());
      ++missed;
      continue;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ReadRgb(path, pixels) || !Pngquant(path, scratch, theirs)) {
      std::printf("%-11s %s: not 640x480, or pngquant failed\n", kind.c_str(),
                  path.filename().c_str());
      ++missed;
      continue;
    }
    for (std::uint8_t& c : theirs) c = ThroughDac(c);
    const Score ours = Compare(Shown(bmp), pixels);
    const Score pq = Compare(theirs, pixels);
    if (ours.psnr < pq.psnr - kPsnrSlack || WorstMean(ours) > kMeanSlack) ++missed;
    char our_means[32], pq_means[32];
    std::snprintf(our_means, sizeof our_means, "%+.2f/%+.2f/%+.2f", ours.mean_offset[0],
                  ours.mean_offset[1], ours.mean_offset[2]);
    std::snprintf(pq_means, sizeof pq_means, "%+.2f/%+.2f/%+.2f", pq.mean_offset[0],
                  pq.mean_offset[1], pq.mean_offset[2]);
    std::printf("%-11s %-40s %6.2f %6.2f %+7.2f %-20s %-20s %5.0f\n", kind.c_str(),
                path.filename().c_str(), ours.psnr, pq.psnr, ours.psnr - pq.psnr, our_means,
                pq_means, ms);
  }
  std::printf("photos missing a target (PSNR or a channel's mean): %d (target: 0)\n", missed);
  fs::remove_all(scratch);
  make::ShutDownDecoder();
  return 0;
}
