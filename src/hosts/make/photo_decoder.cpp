// libvips as a decoder only: every loader but six is blocked, so a PDF, an SVG
// or anything ImageMagick would read is refused like any other non-photo.
#include "photo_decoder.h"

#include <dlfcn.h>
#include <gmodule.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "assets/sapin_painter.h"
#include "assets/write_failure.h"

namespace make {
namespace {

// The loaders a phone's or a camera's photo needs (heifload also reads AVIF).
constexpr std::array<const char*, 5> kAllowedLoaders = {
    "VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp", "VipsForeignLoadHeif",
    "VipsForeignLoadTiff"};

constexpr const char* kNotAnImage =
    "it is not an image yulecard-make reads (JPEG, PNG, WebP, HEIF, AVIF or TIFF)";
constexpr const char* kDamaged = "it is cut short or damaged";

// Whether libjpeg met a marker where the photo's data should go on: a file
// cut short and given an end-of-image marker, or a header that claims more
// rows than the data holds. libvips takes either, with the rest flat grey,
// and says so only in a warning.
bool data_ended_early = false;

// libvips' own warnings (a JPEG's extra bytes and the like) would be a second
// line on stderr: the decoder says what matters in its one sentence.
void DropMessage(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  if (message && std::strstr(message, "premature end of data segment")) data_ended_early = true;
}

bool started_vips = false;

// Whether libvips' last failure was for want of memory (or of a thread, which
// is memory for its stack): then nothing is wrong with the photo.
bool OutOfMemory() {
  const std::string_view said = vips_error_buffer();
  for (const std::string_view sign :
       {"out of memory", "Cannot allocate memory", "unable to allocate", "Error creating thread",
        "Resource temporarily unavailable"}) {
    if (said.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

// The sentence for a failed read; out of memory is thrown, for the program to
// say as it says it anywhere else.
void Damaged(std::string& error) {
  const bool memory = OutOfMemory();
  vips_error_clear();
  if (memory) throw std::bad_alloc();
  error = kDamaged;
}

// The address space a limit on it (prlimit --as, ulimit -v) leaves this
// process, in bytes; the most there is when nothing limits it.
std::int64_t AddressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::int64_t>::max();
  }
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<std::int64_t>(limit.rlim_cur) -
         static_cast<std::int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

// GLib gives up on a failed allocation by aborting (or by recursing in its own
// message until the stack is gone), so the room libvips needs is made sure of
// before it runs: out of memory is then said as it is anywhere else.
void NeedAddressSpace(std::int64_t bytes) {
  if (AddressSpaceLeft() < bytes) throw std::bad_alloc();
}

// What starting libvips maps (its modules for the loaders, with their libraries)
// and what a decode needs beyond its pixels (a worker's stack, the decoder's
// buffers, the pixels' copy), measured with room to spare.
constexpr std::int64_t kStartRoom = std::int64_t{64} << 20;
constexpr std::int64_t kDecodeRoom = std::int64_t{24} << 20;
// libheif decodes through threads of its own and its codec's, whose stacks
// it cannot do without: short of them it crashed or hung, so their room is
// made sure of too.
constexpr std::int64_t kHeifDecodeRoom = std::int64_t{32} << 20;

// Only the loaders above are let run, whatever libvips' modules add.
void BlockOtherLoaders() {
  vips_block_untrusted_set(TRUE);
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* loader : kAllowedLoaders) vips_operation_block_set(loader, FALSE);
}

bool StartVips() {
  static const bool started = [] {
    NeedAddressSpace(kStartRoom);
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                      DropMessage, nullptr);
    // libvips loads every module it has as it starts (ImageMagick, poppler,
    // OpenSlide, JPEG XL, HEIF): linking their libraries took a tenth of a
    // framed card's time, for loaders that are blocked anyway. It starts from an
    // install area that cannot hold any, and the HEIF module is loaded when a
    // photo needs it (LoadHeifModule).
    const char* home = g_getenv("VIPSHOME");
    const std::string given = home ? home : "";
    g_setenv("VIPSHOME", "/dev/null", TRUE);
    const int code = VIPS_INIT("yulecard-make");
    if (home) {
      g_setenv("VIPSHOME", given.c_str(), TRUE);
    } else {
      g_unsetenv("VIPSHOME");
    }
    if (code != 0) return false;
    BlockOtherLoaders();
    // One photo, read once: nothing to gain from keeping operations around.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    // One worker: a photo streams through in rows as fast (the JPEG decoder
    // is one thread), and each further worker costs a stack and a malloc
    // arena of address space, which is what a limit on it runs out of first.
    vips_concurrency_set(1);
    started_vips = true;
    return true;
  }();
  return started;
}

// libvips' HEIF module, from beside the libvips in use, as libvips itself
// would load it; false when there is none to load (then libvips has HEIF
// built in, or not at all) or it is loaded already.
bool LoadHeifModule() {
  static bool tried = false;
  if (tried) return false;
  tried = true;
  Dl_info library{};
  if (!dladdr(reinterpret_cast<void*>(&vips_init), &library) || !library.dli_fname) return false;
  const std::filesystem::path module =
      std::filesystem::path(library.dli_fname).parent_path() /
      ("vips-modules-" + std::to_string(vips_version(0)) + "." + std::to_string(vips_version(1))) /
      ("vips-heif." G_MODULE_SUFFIX);
  std::error_code ec;
  if (!std::filesystem::exists(module, ec)) return false;
  NeedAddressSpace(kStartRoom);
  GModule* loaded = g_module_open(module.c_str(), G_MODULE_BIND_LAZY);
  if (!loaded) return false;
  // Its types stay registered: it is never unloaded, as libvips keeps its own.
  g_module_make_resident(loaded);
  BlockOtherLoaders();
  return true;
}

// One VipsImage reference, dropped on every way out.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  ~Image() { Reset(nullptr); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  void Reset(VipsImage* image) {
    if (image_) g_object_unref(image_);
    image_ = image;
  }
  VipsImage* get() const { return image_; }
  VipsImage** out() {
    Reset(nullptr);
    return &image_;
  }

 private:
  VipsImage* image_ = nullptr;
};

// Runs `step` from `image` into a new image that replaces it; false on a failure.
template <typename Step>
bool Then(Image& image, Step step) {
  VipsImage* next = nullptr;
  if (step(image.get(), &next) != 0) {
    if (next) g_object_unref(next);
    return false;
  }
  image.Reset(next);
  return true;
}

bool Allowed(const char* loader) {
  return std::any_of(kAllowedLoaders.begin(), kAllowedLoaders.end(), [&](const char* allowed) {
    return std::string_view(loader).rfind(allowed, 0) == 0;
  });
}

// The photo's pipeline into upright 8-bit sRGB, in `image`, not yet run: RGBA
// with `alpha`, else RGB or RGBA as the photo has it. False with the reason in
// `error`.
bool Pipeline(const std::filesystem::path& path, const assets::Crop& crop, bool alpha, Image& image,
              int& photo_width, int& photo_height, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    error = "no such file";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "it is not a regular file";
    return false;
  }
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    error = assets::ErrnoText(errno);
    return false;
  }
  if (!StartVips()) {
    error = "the image library could not start";
    return false;
  }
  const std::string name = path.string();
  const char* loader = vips_foreign_find_load(name.c_str());
  if (!loader && LoadHeifModule()) loader = vips_foreign_find_load(name.c_str());
  vips_error_clear();
  if (!loader || !Allowed(loader)) {
    error = kNotAnImage;
    return false;
  }

  // The header first: the photo's upright size decides the crop and the shrink.
  image.Reset(vips_image_new_from_file(name.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                       VIPS_FAIL_ON_TRUNCATED, nullptr));
  if (!image.get()) {
    Damaged(error);
    return false;
  }
  const bool turned = vips_image_get_orientation_swap(image.get()) != 0;
  photo_width = turned ? image.get()->Ysize : image.get()->Xsize;
  photo_height = turned ? image.get()->Xsize : image.get()->Ysize;
  assets::Rect rect;
  if (!assets::CropRectangle(photo_width, photo_height, crop, rect, error)) return false;
  const int shrink = assets::ShrinkFor(rect);

  // JPEG shrinks by up to 8 as it decodes and WebP by any factor; the rest is
  // shrunk by a box filter as the rows stream in.
  const std::string_view kind(loader);
  int on_load = 1;
  if (kind.rfind("VipsForeignLoadJpeg", 0) == 0) {
    on_load = std::min(shrink, 8);
    if (on_load > 1) {
      image.Reset(vips_image_new_from_file(name.c_str(), "access", VIPS_ACCESS_SEQUENTIAL,
                                           "fail_on", VIPS_FAIL_ON_TRUNCATED, "shrink", on_load,
                                           nullptr));
    }
  } else if (kind.rfind("VipsForeignLoadWebp", 0) == 0 && shrink > 1) {
    on_load = shrink;
    image.Reset(vips_image_new_from_file(name.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                         VIPS_FAIL_ON_TRUNCATED, "scale", 1.0 / shrink, nullptr));
  }
  if (!image.get()) {
    Damaged(error);
    return false;
  }
  const std::int64_t loaded_pixels =
      static_cast<std::int64_t>(image.get()->Xsize) * image.get()->Ysize;
  const std::int64_t loaded_bytes =
      loaded_pixels * std::max(4, image.get()->Bands) *
      static_cast<std::int64_t>(vips_format_sizeof(image.get()->BandFmt) > 1 ? 2 : 1);
  if (const std::string refusal = assets::DecodeRefusal(photo_width, photo_height, loaded_bytes);
      !refusal.empty()) {
    error = refusal;
    return false;
  }

  NeedAddressSpace(2 * loaded_bytes + kDecodeRoom +
                   (kind.rfind("VipsForeignLoadHeif", 0) == 0 ? kHeifDecodeRoom : 0));
  const int rest = shrink / on_load;
  const bool ok =
      (rest <= 1 ||
       Then(image, [&](VipsImage* in,
                       VipsImage** out) { return vips_shrink(in, out, rest, rest, nullptr); })) &&
      // Into sRGB: through the photo's own ICC profile when it has one (CMYK
      // without one through libvips' stock CMYK profile), else by the
      // colourspace's own rules (greyscale, 16-bit).
      Then(image,
           [&](VipsImage* in, VipsImage** out) {
             if (vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0 &&
                 vips_icc_transform(in, out, "srgb", "embedded", TRUE, "intent",
                                    VIPS_INTENT_RELATIVE, nullptr) == 0) {
               return 0;
             }
             // A profile lcms cannot use is passed over for the rules below.
             vips_error_clear();
             if (in->Type == VIPS_INTERPRETATION_CMYK) {
               return vips_icc_transform(in, out, "srgb", "input_profile", "cmyk", "intent",
                                         VIPS_INTENT_RELATIVE, nullptr);
             }
             return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
           }) &&
      Then(image,
           [&](VipsImage* in, VipsImage** out) {
             // A profile's 16-bit output, or a format colourspace left as it was.
             if (in->BandFmt == VIPS_FORMAT_UCHAR) return vips_copy(in, out, nullptr);
             if (in->BandFmt == VIPS_FORMAT_USHORT) {
               VipsImage* shifted = nullptr;
               if (vips_rshift_const1(in, &shifted, 8, nullptr) != 0) return -1;
               const int code = vips_cast_uchar(shifted, out, nullptr);
               g_object_unref(shifted);
               return code;
             }
             return vips_cast_uchar(in, out, nullptr);
           }) &&
      Then(image,
           [&](VipsImage* in, VipsImage** out) {
             if (in->Bands == 4) return vips_copy(in, out, nullptr);
             if (in->Bands == 3) {
               return alpha ? vips_bandjoin_const1(in, out, 255, nullptr)
                            : vips_copy(in, out, nullptr);
             }
             if (in->Bands > 4) return vips_extract_band(in, out, 0, "n", 4, nullptr);
             return -1;
           }) &&
      Then(image, [&](VipsImage* in, VipsImage** out) {
        // A turn reads the photo out of the order a sequential load gives it
        // in, which only several threads' caches happen to cover: a photo to
        // turn is decoded whole first.
        int orientation = 1;
        if (vips_image_get_typeof(in, VIPS_META_ORIENTATION) == 0 ||
            vips_image_get_int(in, VIPS_META_ORIENTATION, &orientation) != 0 || orientation <= 1) {
          return vips_autorot(in, out, nullptr);
        }
        VipsImage* whole = vips_image_copy_memory(in);
        if (!whole) return -1;
        const int code = vips_autorot(whole, out, nullptr);
        g_object_unref(whole);
        return code;
      });
  if (!ok) {
    image.Reset(nullptr);
    Damaged(error);
    return false;
  }
  return true;
}

struct ScaledRows {
  assets::PhotoScaler scaler;
  bool fed = false;
};

// Each band of rows as libvips' writing thread hands it over, while its worker
// decodes the next.
int ScaleRows(VipsRegion* region, VipsRect* area, void* rows) {
  auto& into = *static_cast<ScaledRows*>(rows);
  for (int y = area->top; y < VIPS_RECT_BOTTOM(area); ++y) {
    into.scaler.AddRow(y, VIPS_REGION_ADDR(region, area->left, y), region->im->Bands);
  }
  into.fed = true;
  return 0;
}

}  // namespace

bool DecodePhoto(const std::filesystem::path& path, const assets::Crop& crop,
                 assets::Rgba8Image& result, std::string& error) {
  Image image;
  int photo_width = 0, photo_height = 0;
  if (!Pipeline(path, crop, true, image, photo_width, photo_height, error)) return false;
  std::size_t size = 0;
  data_ended_early = false;
  void* pixels = vips_image_write_to_memory(image.get(), &size);
  const int width = image.get()->Xsize, height = image.get()->Ysize;
  image.Reset(nullptr);  // the loader's warnings come as it closes
  if (pixels && data_ended_early) {
    g_free(pixels);
    error = kDamaged;
    return false;
  }
  if (!pixels) {
    Damaged(error);
    return false;
  }
  result.width = width;
  result.height = height;
  result.photo_width = photo_width;
  result.photo_height = photo_height;
  const auto* bytes = static_cast<const std::uint8_t*>(pixels);
  result.rgba.assign(bytes, bytes + size);
  g_free(pixels);
  if (result.rgba.size() != static_cast<std::size_t>(result.width) * result.height * 4) {
    error = kDamaged;
    return false;
  }
  return true;
}

bool DecodeScaledPhoto(const std::filesystem::path& path, const assets::Crop& crop, int width,
                       int height, std::vector<std::uint8_t>& rgb, std::string& error) {
  Image image;
  int photo_width = 0, photo_height = 0;
  if (!Pipeline(path, crop, false, image, photo_width, photo_height, error)) return false;
  ScaledRows rows;
  if (!rows.scaler.Start(image.get()->Xsize, image.get()->Ysize, photo_width, photo_height, crop,
                         width, height, error)) {
    return false;
  }
  data_ended_early = false;
  const bool ok = (image.get()->Bands == 3 || image.get()->Bands == 4) &&
                  vips_sink_disc(image.get(), ScaleRows, &rows) == 0;
  image.Reset(nullptr);  // the loader's warnings come as it closes
  if (ok && data_ended_early) {
    error = kDamaged;
    return false;
  }
  if (!ok || !rows.fed) {
    Damaged(error);
    return false;
  }
  rows.scaler.Finish(rgb);
  return true;
}

void ShutDownDecoder() {
  if (started_vips) vips_shutdown();
}

}  // namespace make
