// The card maker's quality on real photos: the PSNR of the 640x480 picture in
// entries 16-255 (as the show's DAC shows them) against the scaled photo, side
// by side with pngquant 240 on the same scaled photo, both as its file holds
// it (8 bits a component) and as the show's 6-bit DAC would show it, and the
// time from the photo's file to the picture.
//   card-bench KIND=PHOTO...
#include <unistd.h>
#include <vips/vips.h>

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

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::uint8_t ThroughDac(int stored) {
  const int six = stored >> 2;
  return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

// The picture as the show shows it: each index through the 6-bit DAC, as RGB.
std::vector<std::uint8_t> Shown(const std::vector<std::uint8_t>& bmp) {
  std::vector<std::uint8_t> rgb(640 * 480 * 3);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int index = bmp[1078 + static_cast<std::size_t>(479 - y) * 640 + x];
      for (int c = 0; c < 3; ++c) {
        rgb[(static_cast<std::size_t>(y) * 640 + x) * 3 + c] =
            ThroughDac(bmp[54 + index * 4 + 2 - c]);
      }
    }
  }
  return rgb;
}

// pngquant 240 (its defaults: speed 4, dithering) on the scaled photo, read back as RGB.
bool Pngquant(const std::vector<std::uint8_t>& rgb, const fs::path& scratch,
              std::vector<std::uint8_t>& out) {
  const fs::path in = scratch / "scaled.png", quantised = scratch / "scaled-240.png";
  VipsImage* image =
      vips_image_new_from_memory_copy(rgb.data(), rgb.size(), 640, 480, 3, VIPS_FORMAT_UCHAR);
  const bool saved = vips_pngsave(image, in.c_str(), nullptr) == 0;
  g_object_unref(image);
  const std::string command =
      "pngquant --force --output " + quantised.string() + " 240 " + in.string();
  if (!saved || std::system(command.c_str()) != 0) return false;
  VipsImage* back = vips_image_new_from_file(quantised.c_str(), nullptr);
  VipsImage* three = nullptr;
  if (!back || vips_colourspace(back, &three, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return false;
  VipsImage* flat = nullptr;
  vips_flatten(three, &flat, nullptr);
  std::size_t size = 0;
  void* pixels = vips_image_write_to_memory(three->Bands == 4 ? flat : three, &size);
  const auto* bytes = static_cast<const std::uint8_t*>(pixels);
  out.assign(bytes, bytes + size);
  g_free(pixels);
  g_object_unref(flat);
  g_object_unref(three);
  g_object_unref(back);
  return out.size() == rgb.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const fs::path scratch = fs::temp_directory_path() / ("card-bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  std::printf(
      "PSNR in dB against the photo scaled to 640x480; pq = pngquant 240, pq/DAC = its\n"
      "picture through the show's 6-bit DAC; ms = photo file to picture\n");
  std::printf("%-10s %-40s %7s %7s %7s %8s %8s %6s\n", "kind", "photo", "ours", "pq", "pq/DAC",
              "ours-pq", "ours-pq/DAC", "ms");
  int worse = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string kind = arg.substr(0, arg.find('='));
    const fs::path path = arg.substr(arg.find('=') + 1);
    const auto start = std::chrono::steady_clock::now();
    assets::Rgba8Image photo;
    std::string error;
    std::vector<std::uint8_t> bmp, scaled, theirs;
    // Full place, no dark mapping: the photo alone in entries 16-255.
    const assets::PictureOptions options{{}, assets::Place::kFull, assets::Snow::kNone};
    if (!make::DecodePhoto(path, {}, photo, error) ||
        !assets::MakeCardPicture(photo, options, bmp, error)) {
      std::printf("%-10s %s: %s\n", kind.c_str(), path.filename().c_str(), error.c_str());
      continue;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    assets::ScalePhoto(photo, {}, 640, 480, scaled, error);
    const double ours = Psnr(Shown(bmp), scaled);
    if (!Pngquant(scaled, scratch, theirs)) {
      std::printf("%-10s %s: pngquant failed\n", kind.c_str(), path.filename().c_str());
      continue;
    }
    const double pq = Psnr(theirs, scaled);
    for (std::uint8_t& c : theirs) c = ThroughDac(c);
    const double pq_dac = Psnr(theirs, scaled);
    if (ours < pq - 0.5) ++worse;
    std::printf("%-10s %-40s %7.2f %7.2f %7.2f %+8.2f %+11.2f %6.0f\n", kind.c_str(),
                path.filename().c_str(), ours, pq, pq_dac, ours - pq, ours - pq_dac, ms);
  }
  std::printf("photos more than 0.5 dB below pngquant 240's own file: %d (target: 0)\n", worse);
  fs::remove_all(scratch);
  make::ShutDownDecoder();
  return 0;
}
