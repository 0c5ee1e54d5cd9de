// yulecard-make run as a user runs it, on photos of every kind the tests make
// with libvips: each gives a picture the show draws as meant, or one line
// naming the file and why, with nothing written.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "assets/picture_check.h"
#include "assets/sapin_painter.h"
#include "hosts/make/photo_decoder.h"
#include "make/maker_run.h"
#include "make/photo_files.h"

namespace {

namespace fs = std::filesystem;
using maker_run::Lines;
using maker_run::Outcome;
using maker_run::RunMaker;
using maker_run::Scratch;
using photo_files::Bytes;

using Maker = std::function<bool(const fs::path&)>;

// One row of the photo table. `make` writes the photo at the path it is given and returns false
// when it could not. A non-empty `refusal` is the start of what the maker must print after the
// photo's folder, so it may stop before the end of the message. `encoder` stays null for formats
// that must always be makeable.
struct PhotoCase {
  const char* name;
  const char* file;
  Maker make;
  const char* refusal;  // empty: a good picture
  // libheif encodes only through plugins its package merely recommends: a
  // machine without this one cannot make the photo, and the row is skipped.
  const char* encoder = nullptr;
};

// Returns recipes, not photos: nothing touches the disk until a row's `make` is called with a
// path. Another test picks rows by `file`, so a renamed file or a changed colour or size here has
// to be followed in its table of expectations.
std::vector<PhotoCase> Cases() {
  using namespace photo_files;
  return {
      {"EXIF-rotated JPEG", "turned.jpg",
       [](const fs::path& p) {
         // Stored 800x600 with red on top. Orientation 6 tells a viewer to turn it a quarter
         // clockwise, so it shows as 600x800 with the stored top on the right.
         VipsImage* image = TwoHalves(800, 600, {220, 30, 30}, {30, 30, 220});
         vips_image_set_int(image, VIPS_META_ORIENTATION, 6);
         // A marker planted in the EXIF data; the test later searches the card's bytes for its
         // beginning to prove that no metadata came through.
         vips_image_set_string(image, "exif-ifd0-ImageDescription", "yulecard-secret-place");
         return Save(image, p, "jpeg");
       },
       ""},
      {"PNG with alpha", "clear.png",
       [](const fs::path& p) {
         // The added fourth band is a constant alpha of 90 out of 255, about a third opaque over
         // the whole picture, so the photo cannot be handled as plain RGB.
         return Save(Then(TwoHalves(700, 500, {255, 255, 255}, {0, 120, 0}),
                          [](VipsImage* in, VipsImage** out) {
                            return vips_bandjoin_const1(in, out, 90, nullptr);
                          }),
                     p, "png");
       },
       ""},
      {"greyscale JPEG", "grey.jpg",
       [](const fs::path& p) {
         // The conversion leaves a single band, so the JPEG has one component and the decoder has
         // to spread it over red, green and blue.
         return Save(Then(TwoHalves(900, 700, {200, 200, 200}, {40, 40, 40}),
                          [](VipsImage* in, VipsImage** out) {
                            return vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, nullptr);
                          }),
                     p, "jpeg");
       },
       ""},
      {"CMYK JPEG with its profile", "cmyk.jpg",
       [](const fs::path& p) {
         // "cmyk" and "srgb" name profiles built into libvips. The transform attaches the output
         // profile to the image, and the plain "jpeg" saver embeds it in the file.
         return Save(Then(TwoHalves(800, 600, {200, 80, 60}, {60, 90, 150}),
                          [](VipsImage* in, VipsImage** out) {
                            return vips_icc_transform(in, out, "cmyk", "input_profile", "srgb",
                                                      nullptr);
                          }),
                     p, "jpeg");
       },
       ""},
      {"CMYK JPEG without a profile", "bare-cmyk.jpg",
       [](const fs::path& p) {
         // The same picture as the row above, but "jpeg-bare" strips the metadata and the profile
         // with it. The decoder must then choose a CMYK profile of its own, and the colours are
         // still expected to come out the same.
         return Save(Then(TwoHalves(800, 600, {200, 80, 60}, {60, 90, 150}),
                          [](VipsImage* in, VipsImage** out) {
                            return vips_icc_transform(in, out, "cmyk", "input_profile", "srgb",
                                                      nullptr);
                          }),
                     p, "jpeg-bare");
       },
       ""},
      {"16-bit PNG", "deep.png",
       [](const fs::path& p) {
         // RGB16 turns the bands into 16-bit samples, which the PNG saver keeps, so the decoder
         // has to bring them back to 8 bits.
         VipsImage* image = Then(
             TwoHalves(640, 480, {220, 30, 30}, {30, 30, 220}), [](VipsImage* in, VipsImage** out) {
               return vips_colourspace(in, out, VIPS_INTERPRETATION_RGB16, nullptr);
             });
         return Save(image, p, "png");
       },
       ""},
      {"16-bit TIFF", "deep.tif",
       [](const fs::path& p) {
         return Save(Then(TwoHalves(1280, 960, {220, 30, 30}, {30, 30, 220}),
                          [](VipsImage* in, VipsImage** out) {
                            return vips_colourspace(in, out, VIPS_INTERPRETATION_RGB16, nullptr);
                          }),
                     p, "tiff");
       },
       ""},
      {"WebP", "photo.webp",
       [](const fs::path& p) {
         return Save(TwoHalves(2000, 1500, {220, 30, 30}, {30, 30, 220}), p, "webp");
       },
       ""},
      {"HEIC", "photo.heic",
       [](const fs::path& p) {
         // Without the HEVC plugin the saver fails and `Save` returns false; the encoder named at
         // the end of this row turns that into a skip instead of a failure.
         return Save(TwoHalves(1200, 900, {220, 30, 30}, {30, 30, 220}), p, "heic");
       },
       "", "an HEVC encoder for libheif (libheif-plugin-x265)"},
      {"AVIF", "photo.avif",
       [](const fs::path& p) {
         return Save(TwoHalves(1200, 900, {220, 30, 30}, {30, 30, 220}), p, "avif");
       },
       "", "an AV1 encoder for libheif (libheif-plugin-aomenc)"},
      {"1x1 PNG", "dot.png",
       [](const fs::path& p) {
         // With a height of 1, `height / 2` is 0 and the one pixel takes the bottom colour; both
         // halves are given the same colour so it does not matter which.
         return Save(TwoHalves(1, 1, {90, 160, 40}, {90, 160, 40}), p, "png");
       },
       ""},
      {"PNG claiming 20000x20000", "huge.png",
       [](const fs::path& p) {
         // A real 16x16 PNG comes first because `ClaimPngSize` patches a file already on disk. It
         // also renews the header's checksum, so the size is what gets refused, not a bad
         // checksum. The 1.5 GiB is 20000 x 20000 x 4 bytes = 1.6 billion.
         if (!Save(TwoHalves(16, 16, {1, 2, 3}, {4, 5, 6}), p, "png")) return false;
         ClaimPngSize(p, 20000, 20000);
         return true;
       },
       "huge.png: it is 20000×20000 pixels, which would take 1.5 GiB to decode, more than 256 MiB"},
      {"JPEG claiming 20000x20000", "huge.jpg",
       [](const fs::path& p) {
         // A JPEG frame header has no checksum, so changing the size is enough. Unlike the PNG
         // above, the refusal expected here is about the missing data, not about the memory it
         // would take.
         if (!Save(TwoHalves(16, 16, {1, 2, 3}, {4, 5, 6}), p, "jpeg")) return false;
         ClaimJpegSize(p, 20000, 20000);
         return true;
       },
       "huge.jpg: it is cut short or damaged"},  // its data ends long before its rows
      {"text named .jpg", "words.jpg",
       [](const fs::path& p) {
         // The extension promises a JPEG but the bytes carry no image signature, so the kind has
         // to be told from the content.
         photo_files::Write(p, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
         return true;
       },
       "words.jpg: it is not an image yulecard-make reads (JPEG, PNG, WebP, HEIF, AVIF or TIFF)"},
      {"SVG", "drawing.svg",
       [](const fs::path& p) {
         // libvips itself can load SVG when built with librsvg, so this row holds the maker to its
         // own list of formats rather than to whatever the library can open.
         const std::string svg =
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\"><rect "
             "width=\"800\" "
             "height=\"600\" fill=\"red\"/></svg>\n";
         photo_files::Write(p, Bytes(svg.begin(), svg.end()));
         return true;
       },
       "drawing.svg: it is not an image yulecard-make reads"},
      {"cut JPEG", "cut.jpg",
       [](const fs::path& p) {
         // Half the bytes keep the headers and the full 1600x1200 size but lose the later rows and
         // the end marker.
         if (!Save(TwoHalves(1600, 1200, {220, 30, 30}, {30, 30, 220}), p, "jpeg")) return false;
         Bytes bytes = photo_files::Read(p);
         bytes.resize(bytes.size() / 2);
         photo_files::Write(p, bytes);
         return true;
       },
       "cut.jpg: it is cut short or damaged"},
      {"cut JPEG given its end marker", "ended.jpg",
       [](const fs::path& p) {
         // As the row above, with the JPEG end marker FF D9 put back. The file now ends properly
         // though rows are missing, so looking for the marker at the end is not enough to find the
         // damage.
         if (!Save(TwoHalves(1600, 1200, {220, 30, 30}, {30, 30, 220}), p, "jpeg")) return false;
         Bytes bytes = photo_files::Read(p);
         bytes.resize(bytes.size() / 2);
         bytes.insert(bytes.end(), {0xFF, 0xD9});
         photo_files::Write(p, bytes);
         return true;
       },
       "ended.jpg: it is cut short or damaged"},
      {"empty file", "empty.png",
       [](const fs::path& p) {
         // The file exists with zero bytes, which must be told apart from the next row, where
         // nothing is written and the path does not exist.
         photo_files::Write(p, {});
         return true;
       },
       "empty.png: it is not an image"},
      {"no such file", "missing.jpg", [](const fs::path&) { return true; },
       "missing.jpg: no such file"},
  };
}

// Runs the real program twice on each photo that could be made, once per place. A good photo must
// give exit code 0 and an empty error stream; a refused one must give code 1, a single line and no
// output folder.
TEST(MakeProgramTest, EveryKindOfPhoto) {
  const Scratch scratch;
  for (const PhotoCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path photo = scratch.path() / c.file;
    if (!c.make(photo)) {
      // A row without a named encoder has no excuse: the assertion fails and ends the whole test.
      // With one, the row is reported as skipped and the loop goes on.
      ASSERT_NE(c.encoder, nullptr) << "could not make the photo";
      std::cout << "[  SKIPPED ] " << c.name << ": could not make the photo, needs " << c.encoder
                << "\n";
      continue;
    }
    for (const char* place : {"frame", "full"}) {
      // The folder's name holds both the photo and the place, as in "card-turned.jpg-full", so no
      // run finds a folder left by another and the check that nothing was written stays
      // meaningful.
      const fs::path card = scratch.path() / (std::string("card-") + c.file + "-" + place);
      const Outcome outcome = RunMaker(scratch, "--photo " + photo.string() + " --place " + place +
                                                    " -o " + card.string() + "/");
      if (*c.refusal == '\0') {
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const Bytes bmp = photo_files::Read(card / "SAPIN640.BMP");
        EXPECT_EQ(assets::CheckPicture(bmp).verdict, assets::PictureVerdict::kGood);
        // Nothing of the file but its pixels: no EXIF text, no name.
        const std::string text(bmp.begin(), bmp.end());
        EXPECT_EQ(text.find("yulecard-secret"), std::string::npos);
        EXPECT_EQ(text.find(c.file), std::string::npos);
        // Exactly one entry, the BMP read above: no temporary file or copy of the photo may stay
        // beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(card), fs::directory_iterator()), 1);
      } else {
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
        // Searches for the message from its start up to the end of `refusal`, with the photo's
        // folder as it was given, so the line has to name the path the user typed.
        EXPECT_NE(outcome.err.find("yulecard-make: cannot use " + photo.parent_path().string() +
                                   "/" + c.refusal),
                  std::string::npos)
            << outcome.err;
        EXPECT_FALSE(fs::exists(card)) << "something was written";
      }
    }
  }
}

// The decoder turns the photo upright and converts it to sRGB: the rotated
// JPEG's top half (red) is on the right, the CMYK one keeps its colours. On
// one thread, as on a machine of one core, where nothing but the decoder's
// own care reads a turned photo in the order it needs.
TEST(MakeProgramTest, PhotosComeUprightInSrgb) {
  const Scratch scratch;
  photo_files::StartVips();
  const int threads = vips_concurrency_get();
  vips_concurrency_set(1);
  // libvips keeps its thread count for the whole process. The destructor puts the old value back
  // even when an ASSERT leaves the test early, so later tests do not run on one thread.
  struct Restore {
    int threads;
    ~Restore() { vips_concurrency_set(threads); }
  } restore{threads};
  // The points are in pixels of the upright photo at full size, whatever size the decoder returns.
  // `left` and `right` fit the turned photo; for the others they are a point in the top half and
  // one in the bottom half.
  struct Expect {
    const char* file;
    int width, height;
    int left_x, left_y;  // where `left` shows
    std::array<int, 3> left;
    int right_x, right_y;
    std::array<int, 3> right;
  };
  const Expect expects[] = {
      {"turned.jpg", 600, 800, 100, 400, {30, 30, 220}, 500, 400, {220, 30, 30}},
      {"cmyk.jpg", 800, 600, 400, 100, {200, 80, 60}, 400, 500, {60, 90, 150}},
      {"bare-cmyk.jpg", 800, 600, 400, 100, {200, 80, 60}, 400, 500, {60, 90, 150}},
      {"deep.png", 640, 480, 320, 100, {220, 30, 30}, 320, 400, {30, 30, 220}},
      {"grey.jpg", 900, 700, 450, 100, {200, 200, 200}, 450, 600, {40, 40, 40}},
  };
  // Kept in a local because the iterator found below points into it and is used until the end of
  // each round.
  const auto cases = Cases();
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.file);
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const PhotoCase& pc) {
      return std::string(pc.file) == e.file;
    });
    ASSERT_NE(c, cases.end());
    const fs::path photo = scratch.path() / e.file;
    ASSERT_TRUE(c->make(photo));
    assets::Rgba8Image image;
    std::string error;
    ASSERT_TRUE(make::DecodePhoto(photo, {}, image, error)) << error;
    EXPECT_EQ(image.photo_width, e.width);
    EXPECT_EQ(image.photo_height, e.height);
    // Maps a point of the full-size photo to the decoded image, which may have been shrunk on
    // load: x = 400 of 800 falls on column 200 if the image came 400 wide. Pixels are four bytes,
    // RGBA.
    const auto at = [&](int x, int y, int channel) {
      const int sx = x * image.width / image.photo_width,
                sy = y * image.height / image.photo_height;
      return static_cast<int>(
          image.rgba[(static_cast<std::size_t>(sy) * image.width + sx) * 4 + channel]);
    };
    for (int ch = 0; ch < 3; ++ch) {
      // 40 levels leave room for JPEG loss and the trip through CMYK, yet stay far below the 190
      // between the red of the two halves in the turned photo.
      EXPECT_NEAR(at(e.left_x, e.left_y, ch), e.left[ch], 40) << "channel " << ch;
      EXPECT_NEAR(at(e.right_x, e.right_y, ch), e.right[ch], 40) << "channel " << ch;
    }
  }
}

// A night sky with lamps whose file holds it in a wide-gamut profile (as a
// camera set to Adobe RGB writes it): the card is true to the colours the
// photo shows, not to its raw numbers, whose red is far higher. Each channel's
// mean over the quantised pixels, as the 6-bit DAC shows them, stays within a
// level of the sky's, on every place and snow.
TEST(MakeProgramTest, ATaggedNightSkyKeepsItsColours) {
  constexpr int kW = assets::kPictureWidth, kH = assets::kPictureHeight;
  // The same sky is kept twice: `sky` in sRGB as the reference, and `rgb`, without alpha, to be
  // converted and saved as the photo.
  assets::Rgba8Image sky{kW, kH, std::vector<std::uint8_t>(static_cast<std::size_t>(kW) * kH * 4)};
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kW) * kH * 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Distances to the middle of a 160x120 tile, so a lamp of radius just under 6 pixels sits in
      // the centre of each tile.
      const int dx = x % 160 - 80, dy = y % 120 - 60;
      // A repeatable grain from -2 to 2: the remainder is 0 to 4, less 2. It is added equally to
      // the three channels, on a slope that gives 28, 46, 77 at y = 240.
      const int grain = static_cast<int>((x * 7919u + y * 104729u) % 5) - 2;
      std::array<int, 3> c = {18 + y / 24 + grain, 34 + y / 20 + grain, 62 + y / 16 + grain};
      if (dx * dx + dy * dy < 36) c = {255, 226, 150};  // a lamp
      const std::size_t at = static_cast<std::size_t>(y) * kW + x;
      for (int ch = 0; ch < 3; ++ch) rgb[at * 3 + ch] = sky.rgba[at * 4 + ch] = c[ch];
      sky.rgba[at * 4 + 3] = 255;
    }
  }
  const Scratch scratch;
  const fs::path photo = scratch.path() / "sky.png";
  photo_files::StartVips();
  ASSERT_TRUE(photo_files::Save(
      photo_files::Then(
          vips_image_new_from_memory_copy(rgb.data(), rgb.size(), kW, kH, 3, VIPS_FORMAT_UCHAR),
          [](VipsImage* in, VipsImage** out) {
            // Rewrites the numbers for the P3 profile and attaches it, so the file shows the same
            // colours through different values. Only a decoder that applies the profile gets back
            // to `sky`.
            return vips_icc_transform(in, out, "p3", "input_profile", "srgb", nullptr);
          }),
      photo, "png"));
  assets::Rgba8Image decoded;
  std::string error;
  ASSERT_TRUE(make::DecodePhoto(photo, {}, decoded, error)) << error;
  for (const auto place : {assets::Place::kFull, assets::Place::kFrame}) {
    for (const auto snow : {assets::Snow::kDark, assets::Snow::kNone}) {
      SCOPED_TRACE(std::string(place == assets::Place::kFull ? "full" : "frame") +
                   (snow == assets::Snow::kDark ? " dark" : " none"));
      std::vector<std::uint8_t> bmp, scaled;
      ASSERT_TRUE(assets::MakeCardPicture(decoded, {{}, place, snow}, bmp, error)) << error;
      const assets::Rect area = assets::PhotoArea(place);
      // The reference is scaled from the untouched sRGB pixels to the same area, so it differs
      // from the card by the profile handling, the palette and what the card adds, not by the
      // scaling.
      ASSERT_TRUE(assets::ScalePhoto(sky, {}, area.width, area.height, scaled, error)) << error;
      std::array<double, 3> offset{};
      std::int64_t count = 0;
      for (int j = 0; j < area.height; ++j) {
        for (int i = 0; i < area.width; ++i) {
          // Pixels start after 54 bytes of headers and a palette of 256 four-byte entries. BMP
          // rows are stored bottom up, hence `kH - 1 - area.y - j`: the picture's top row is the
          // last one in the file.
          const int index =
              bmp[54 + 1024 + static_cast<std::size_t>(kH - 1 - area.y - j) * kW + area.x + i];
          if (index < 16) continue;  // the night or the scene's own entries
          for (int ch = 0; ch < 3; ++ch) {
            // Palette entries are stored blue, green, red, so `2 - ch` picks the channel. The top
            // six bits are kept and widened back to eight by repeating the high ones: 77 gives 19,
            // then 76 | 1 = 77, and 63 gives 255.
            const int six = bmp[54 + index * 4 + 2 - ch] >> 2;
            // The difference keeps its sign, so pixels quantised too bright and too dark cancel
            // out and only a lasting shift of the colour remains in the mean.
            offset[ch] += ((six << 2) | (six >> 4)) -
                          scaled[(static_cast<std::size_t>(j) * area.width + i) * 3 + ch];
          }
          ++count;
        }
      }
      // More than half the area must have been counted; otherwise the mean would speak for a few
      // pixels, or divide by zero.
      ASSERT_GT(count, area.width * area.height / 2);
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(offset[ch] / count, 0.0, 1.0) << "channel " << ch;
      }
    }
  }
}

// The photo scaled as it decodes, row by row on libvips' writing thread, is
// byte for byte ScalePhoto of the decoded pixels: RGB and RGBA, turned, cropped,
// shrunk on load, for the frame and the whole picture.
TEST(MakeProgramTest, ScaledAsItDecodesIsScaledWhole) {
  constexpr int kW = 1700, kH = 1300;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * kW + x) * 4;
      // Red is a ramp with 0 to 22 of noise, and wraps past 255 near the right edge. Green is a
      // checkerboard of 9x7 cells with hard edges, and alpha is opaque in the left third and 90 to
      // 249 elsewhere, so a row or column out of place changes the result.
      p[0] = static_cast<std::uint8_t>(x * 255 / kW + (x * 7919u + y * 104729u) % 23);
      p[1] = static_cast<std::uint8_t>((x / 9 + y / 7) % 2 ? 200 : 40);
      p[2] = static_cast<std::uint8_t>(y * 255 / kH);
      p[3] = static_cast<std::uint8_t>(x < kW / 3 ? 255 : 90 + y % 160);
    }
  }
  const Scratch scratch;
  photo_files::StartVips();
  // Makes a new image per call because `Save` drops the reference it is given. Three bands leave
  // the alpha out, four keep it.
  const auto image = [&](int bands) {
    return photo_files::Then(
        vips_image_new_from_memory_copy(rgba.data(), rgba.size(), kW, kH, 4, VIPS_FORMAT_UCHAR),
        [&](VipsImage* in, VipsImage** out) {
          return vips_extract_band(in, out, 0, "n", bands, nullptr);
        });
  };
  VipsImage* turned = image(3);
  vips_image_set_int(turned, VIPS_META_ORIENTATION, 6);
  const fs::path clear = scratch.path() / "clear.png", plain = scratch.path() / "plain.jpg",
                 turn = scratch.path() / "turned.jpg";
  ASSERT_TRUE(photo_files::Save(image(4), clear, "png"));
  ASSERT_TRUE(photo_files::Save(image(3), plain, "jpeg"));
  ASSERT_TRUE(photo_files::Save(turned, turn, "jpeg"));
  // Offsets that are not multiples of 2, 4 or 8, so a crop on a shrunken load does not fall on
  // whole pixels. A width of 700 means a height of 525, which fits the photo both as stored and
  // turned.
  const assets::Crop cropped{assets::Crop::Kind::kRect, 101, 37, 700};
  for (const fs::path& photo : {clear, plain, turn}) {
    for (const assets::Crop& crop : {assets::Crop{}, cropped}) {
      for (const auto place : {assets::Place::kFrame, assets::Place::kFull}) {
        SCOPED_TRACE(photo.filename().string() + (crop.width ? " cropped" : "") +
                     (place == assets::Place::kFull ? " full" : " frame"));
        const assets::Rect area = assets::PhotoArea(place);
        assets::Rgba8Image decoded;
        std::vector<std::uint8_t> whole, rows;
        std::string error;
        // Both ways get the same file, crop and area: `whole` is decoded first and scaled
        // afterwards, `rows` is scaled during the decoding.
        ASSERT_TRUE(make::DecodePhoto(photo, crop, decoded, error)) << error;
        ASSERT_TRUE(assets::ScalePhoto(decoded, crop, area.width, area.height, whole, error))
            << error;
        ASSERT_TRUE(make::DecodeScaledPhoto(photo, crop, area.width, area.height, rows, error))
            << error;
        // Compared with == inside EXPECT_TRUE so that a failure does not print two whole pictures
        // of numbers.
        EXPECT_TRUE(rows == whole);
      }
    }
  }
}

// Shrunk on load as far as the crop allows: a JPEG 4000 wide comes at 1000,
// and a crop of 1280 pixels of it at 2000.
TEST(MakeProgramTest, ShrinksOnLoadKeepingTheCropsPixels) {
  const Scratch scratch;
  const fs::path photo = scratch.path() / "big.jpg";
  ASSERT_TRUE(photo_files::Save(photo_files::TwoHalves(4000, 3000, {200, 200, 200}, {20, 20, 20}),
                                photo, "jpeg"));
  struct Case {
    assets::Crop crop;
    int width;
  };
  // At a quarter the whole photo still has 1000 columns, while an eighth would leave 500. The crop
  // keeps 640 of its 1280 columns at a half but would have 320 at a quarter, so it stops a step
  // earlier.
  for (const Case& c : {Case{{}, 1000}, Case{{assets::Crop::Kind::kRect, 0, 0, 1280}, 2000}}) {
    assets::Rgba8Image image;
    std::string error;
    ASSERT_TRUE(make::DecodePhoto(photo, c.crop, image, error)) << error;
    EXPECT_EQ(image.width, c.width);
    // The original width is reported even after shrinking, which lets crops go on being given in
    // the photo's own pixels.
    EXPECT_EQ(image.photo_width, 4000);
  }
}

TEST(MakeProgramTest, WithoutAPhotoTheCardHasThePaintedPicture) {
  const Scratch scratch;
  const fs::path card = scratch.path() / "card";
  fs::create_directory(card);  // an existing folder needs no trailing slash
  const Outcome outcome = RunMaker(scratch, "-o " + card.string());
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(photo_files::Read(card / "SAPIN640.BMP") == assets::PaintSapinBmp());
}

TEST(MakeProgramTest, RefusedOptionsWriteNothing) {
  const Scratch scratch;
  const fs::path photo = scratch.path() / "photo.png";
  ASSERT_TRUE(photo_files::Save(photo_files::TwoHalves(800, 600, {200, 100, 50}, {20, 40, 60}),
                                photo, "png"));
  const Bytes photo_bytes = photo_files::Read(photo);
  const std::string card = (scratch.path() / "card").string() + "/";
  // `code` is 2 when the command line itself is at fault and 1 when the photo does not allow what
  // was asked. `says` may stand anywhere in the error output.
  struct Case {
    std::string arguments;
    int code;
    std::string says;
  };
  // The crop's height is three quarters of its width, so 100,0,800 is 800x600 and ends at column
  // 900 of 800. For the largest signed 64-bit width, multiplying by 3 before dividing by 4 would
  // overflow; the height printed is the true three quarters, rounded down.
  const Case cases[] = {
      {"--photo " + photo.string() + " --place wall -o " + card, 2,
       "--place takes full or frame, not 'wall'"},
      {"--photo " + photo.string() + " --snow deep -o " + card, 2,
       "--snow takes dark or none, not 'deep'"},
      {"--photo " + photo.string() + " --crop 1,2 -o " + card, 2,
       "--crop takes center, top, bottom or X,Y,W"},
      {"--photo " + photo.string() + " --crop 100,0,800 -o " + card, 1,
       "cannot use " + photo.string() +
           ": the crop 100,0,800 (800×600 pixels at 100,0) reaches outside the photo, which is "
           "800×600 pixels"},
      // Past 32 bits, the sizes are still the ones given.
      {"--photo " + photo.string() + " --crop 0,0,9223372036854775807 -o " + card, 1,
       "cannot use " + photo.string() +
           ": the crop 0,0,9223372036854775807 (9223372036854775807×6917529027641081855 pixels "
           "at 0,0) reaches outside the photo, which is 800×600 pixels"},
      {"--place full -o " + card, 2, "--crop, --place and --snow need --photo"},
      {"--photo " + photo.string(), 2, "-o OUT is needed"},
      {"--photo " + photo.string() + " -o " + (scratch.path() / "card.jpg").string(), 2,
       "cannot tell what to write to '" + (scratch.path() / "card.jpg").string() + "'"},
      {"--dir " + scratch.path().string() + " -o " + card, 2, "unknown option '--dir'"},
      // The photo under another name is not written over.
      {"--photo " + photo.string() + " -o " + (scratch.path() / "." / "photo.png").string(), 2,
       (scratch.path() / "." / "photo.png").string() + " is the photo itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunMaker(scratch, c.arguments);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(card));
    EXPECT_FALSE(fs::exists(scratch.path() / "card.jpg"));
    // Checked after each run, as the last case points the output at the photo itself through a
    // path spelled differently.
    EXPECT_TRUE(photo_files::Read(photo) == photo_bytes);
  }
}

// Under a limit on its address space, a 12-megapixel JPEG makes a card within
// the 256 MiB the maker promises; with too little room for it, the maker says
// so in one line and writes nothing (neither a crash in the image library's
// threads nor a word that the photo is damaged).
TEST(MakeProgramTest, OutOfMemoryIsOneLineAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow, so no "
                  "limit on it lets the program start; the plain build runs this";
#else
  // The limit is set by the prlimit command, so the test is skipped where the shell cannot find
  // it.
  if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "no prlimit";
  const Scratch scratch;
  const fs::path photo = scratch.path() / "12mp.jpg";
  ASSERT_TRUE(photo_files::Save(photo_files::TwoHalves(4000, 3000, {200, 120, 60}, {20, 40, 90}),
                                photo, "jpeg"));
  const fs::path card = scratch.path() / "card";
  // 130 MiB: above what the program and its libraries take to start (about
  // 100 to 120 MiB, with the system's libraries), below what the photo needs
  // (about 150 to 170 MiB).
  for (const int mib : {256, 130}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    // The third argument puts prlimit in front of the maker, so the limit binds the maker and not
    // the test. It is given in bytes: 256 << 20 is 268435456.
    const Outcome outcome =
        RunMaker(scratch, "--photo " + photo.string() + " -o " + card.string() + "/",
                 "prlimit --as=" + std::to_string(mib << 20) + " " + maker_run::kMaker);
    if (mib == 256) {
      EXPECT_EQ(outcome.code, 0) << outcome.err;
      EXPECT_TRUE(fs::exists(card / "SAPIN640.BMP"));
      // Both rounds use the same folder, so the card of the first must go before the second checks
      // that none exists.
      fs::remove_all(card);
    } else {
      EXPECT_EQ(outcome.code, 1);
      // The whole error output is compared, so an extra warning from a library fails the test as
      // well.
      EXPECT_EQ(outcome.err, "yulecard-make: out of memory while making " + card.string() + "/\n");
      EXPECT_FALSE(fs::exists(card));
    }
  }
#endif
}

TEST(MakeProgramTest, AFolderItCannotWriteIsNamedAsGiven) {
  const Scratch scratch;
  // A regular file standing where a parent folder should be makes creating the folder fail for any
  // user, root included, which permission bits would not.
  const fs::path blocker = scratch.path() / "file";
  photo_files::Write(blocker, {'x'});
  const Outcome outcome = RunMaker(scratch, "-o " + blocker.string() + "/card/");
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
  EXPECT_NE(outcome.err.find("yulecard-make: cannot write " + blocker.string() + "/card/"),
            std::string::npos)
      << outcome.err;
}

TEST(MakeProgramTest, VersionSaysItsLicence) {
  const Scratch scratch;
  const fs::path out = scratch.path() / "version.txt";
  // The shell sends standard output to a file to be read back; a result of 0 means the program ran
  // and exited with 0.
  ASSERT_EQ(std::system((maker_run::kMaker + " --version >" + out.string()).c_str()), 0);
  const Bytes text = photo_files::Read(out);
  EXPECT_NE(std::string(text.begin(), text.end()).find("GPL-3.0-or-later"), std::string::npos);
}

}  // namespace
