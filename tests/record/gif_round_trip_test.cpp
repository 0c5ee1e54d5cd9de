// The GIF writer, decoded back with giflib as a viewer plays it: every frame
// must show exactly the screen of its moment, for small made-up screens and
// for the whole show.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hosts/record/gif_writer.h"
#include "hosts/record/recorder.h"
#include "hosts/record/scaling.h"
#include "hosts/record/sinks.h"
#include "show/show_sequence.h"
#include "support/rig.h"

namespace {

namespace fs = std::filesystem;
using record::IndexedFrame;

// Writes GIFs with the recorder's writer and plays them back through giflib, comparing colours on
// a composited canvas rather than file bytes. PlayGif walks the records, draws each image over the
// canvas and hands the canvas and the image's data to a callback. Small screens with known
// differences check which rectangle, colour table and delay the writer chose. The whole show is
// recorded once and run a second time on a rig, and the two are matched by canvas hash on a 20 ms
// grid. Times are milliseconds on the writer's side and centiseconds in the file.
struct DecodedImage {
  int left = 0, top = 0, width = 0, height = 0;
  int delay_cs = 0;
  int transparent = -1;
  bool local_table = false;
  std::uint64_t start_cs = 0;
};

// What a viewer shows after each image: the canvas as 0x00RRGGBB, with
// kNothing where nothing was drawn yet.
using Canvas = std::vector<std::uint32_t>;

// A canvas hash kept up to date pixel by pixel: the sum of a mix of each
// pixel's place and colour, so that an image costs only the pixels it draws.
std::uint64_t Mix(std::size_t at, std::uint32_t color) {
  // The place fills the upper 32 bits and the colour the lower, so the same colour at two places
  // gives two different inputs. The products and sums wrap, which is defined for unsigned
  // integers.
  std::uint64_t z = (static_cast<std::uint64_t>(at) << 32 | color) + 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// The top byte is set, which no 0x00RRGGBB colour has, so a pixel left undrawn cannot pass for
// black.
constexpr std::uint32_t kNothing = 0xFF000000u;

// Pixels and hash must change together, so drawing goes through Set. Because the hash is a plain
// sum, two canvases with equal pixels have equal hashes whatever order they were drawn in.
struct HashedCanvas {
  explicit HashedCanvas(std::size_t size) : pixels(size, kNothing) {
    for (std::size_t i = 0; i < size; ++i) hash += Mix(i, kNothing);
  }
  void Set(std::size_t at, std::uint32_t color) {
    // Takes the old pixel's share out and puts the new one in, so it has to run before the pixel
    // is overwritten. An intermediate value below zero wraps and comes right again.
    hash += Mix(at, color) - Mix(at, pixels[at]);
    pixels[at] = color;
  }
  Canvas pixels;
  std::uint64_t hash = 0;
};

// Decodes frame by frame, compositing as a viewer does; false on any fault.
// `loops`: the loop extension's count, -1 without one (the GIF plays once).
bool PlayGif(const std::string& path, int& width, int& height,
             const std::function<void(const HashedCanvas&, const DecodedImage&)>& on_image,
             std::string& fault, int* loops = nullptr) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) {
    fault = GifErrorString(error);
    return false;
  }
  width = gif->SWidth;
  height = gif->SHeight;
  HashedCanvas canvas(static_cast<std::size_t>(width) * height);
  GraphicsControlBlock control{};
  // Zero initialisation would make index 0 transparent, so "none" has to be set explicitly, here
  // and after each image.
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  std::uint64_t clock_cs = 0;
  // The negative value also marks the count as not yet found, so a later matching sub-block cannot
  // overwrite it.
  if (loops) *loops = -1;
  std::vector<GifPixelType> line;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  bool ok = true;
  while (ok && type != TERMINATE_RECORD_TYPE) {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      fault = "bad record";
      ok = false;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
      // A giflib block starts with its length, so the data begins at block + 1. The decoded
      // control waits in `control` for the next image.
      if (ok && code == GRAPHICS_EXT_FUNC_CODE && block) {
        ok = DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK;
      }
      // The length is tested first, so the comparison never reads past a block shorter than the
      // eleven letters.
      const bool looping = ok && code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                           std::string(block + 1, block + 12) == "NETSCAPE2.0";
      // An extension is a chain of sub-blocks ending in a null block. The chain is read out even
      // for extensions of no interest, since the next record begins after it.
      while (ok && block) {
        ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
        // Its first sub-block: 1, then the count in 16 bits.
        if (ok && looping && block && block[0] == 3 && block[1] == 1 && loops && *loops < 0) {
          *loops = block[2] | block[3] << 8;
        }
      }
      if (!ok) fault = "bad extension";
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) {
        fault = "bad image descriptor";
        ok = false;
        break;
      }
      const GifImageDesc& desc = gif->Image;
      // An image's own colour table takes precedence over the global one; a file may have neither,
      // which is refused below.
      const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
      // The start is the clock before this image's own delay is added, the moment a viewer first
      // shows it.
      DecodedImage image{desc.Left,
                         desc.Top,
                         desc.Width,
                         desc.Height,
                         control.DelayTime,
                         control.TransparentColor,
                         desc.ColorMap != nullptr,
                         clock_cs};
      // Refuses what the simple compositing below would get wrong: interlaced rows, disposal that
      // restores or clears, and rectangles beyond the canvas. The rectangle test also keeps every
      // canvas.Set in range.
      if (!map || desc.Interlace || desc.Left + desc.Width > width ||
          desc.Top + desc.Height > height ||
          (control.DisposalMode != DISPOSAL_UNSPECIFIED &&
           control.DisposalMode != DISPOSE_DO_NOT)) {
        fault = "an image this test does not composite";
        ok = false;
        break;
      }
      line.resize(static_cast<std::size_t>(desc.Width));
      for (int y = 0; ok && y < desc.Height; ++y) {
        ok = DGifGetLine(gif, line.data(), desc.Width) == GIF_OK;
        for (int x = 0; ok && x < desc.Width; ++x) {
          const int index = line[static_cast<std::size_t>(x)];
          // A transparent index leaves what earlier images drew. It is tested before the table
          // bound because it needs no colour of its own.
          if (index == control.TransparentColor) continue;
          if (index >= map->ColorCount) {
            fault = "index beyond its colour table";
            ok = false;
            break;
          }
          const GifColorType c = map->Colors[index];
          canvas.Set(static_cast<std::size_t>(desc.Top + y) * width + desc.Left + x,
                     (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue);
        }
      }
      if (!ok) {
        // A bad index has already named its fault; only a failed line read arrives here without
        // one.
        if (fault.empty()) fault = "bad image data";
        break;
      }
      // Called once the rectangle is fully drawn and before the clock moves on, so the callback
      // sees the canvas exactly as shown from start_cs.
      on_image(canvas, image);
      clock_cs += static_cast<std::uint64_t>(control.DelayTime);
      // A graphics control extension applies to one image only; kept, its delay and transparency
      // would leak into an image that has none.
      control = GraphicsControlBlock{};
      control.TransparentColor = NO_TRANSPARENT_COLOR;
    }
  }
  // The faults inside the loop leave it by `ok` or `break` and still reach this close.
  DGifCloseFile(gif, &error);
  return ok;
}

// Resolves indices to colours, since the writer is free to renumber indices in its tables and only
// the colours can be compared.
Canvas Rgb(const IndexedFrame& frame) {
  Canvas rgb(frame.pixels.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = frame.palette[frame.pixels[i]];
  return rgb;
}

// Gives each test a fresh directory and removes it afterwards. The random name keeps tests running
// at the same time out of each other's files.
class GifTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("yulecard-gif-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// ---- The frame optimiser over small made-up screens ----

constexpr int kWidth = 16, kHeight = 8;

// The palette gives each of the 256 indices a different colour, so a wrongly mapped index shows up
// as a wrong colour. Index 9, for instance, is 0x09121B.
IndexedFrame Screen(std::uint8_t fill = 0) {
  IndexedFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.pixels.assign(kWidth * kHeight, fill);
  for (std::size_t i = 0; i < 256; ++i)
    frame.palette[i] = static_cast<std::uint32_t>(i * 0x010203) & 0xFFFFFF;
  return frame;
}

// Takes the frame by value, so the caller's screen stays unchanged and variants can be built from
// it. The offset assumes a row of kWidth pixels.
IndexedFrame WithPixel(IndexedFrame frame, int x, int y, std::uint8_t index) {
  frame.pixels[static_cast<std::size_t>(y * kWidth + x)] = index;
  return frame;
}

// Every index used, each with a colour of its own from `base` on.
IndexedFrame AllIndices(std::uint32_t base) {
  // Twice the usual height, as 16 x 8 pixels could hold just 128 of the 256 indices.
  IndexedFrame frame;
  frame.width = kWidth;
  frame.height = kHeight * 2;
  frame.pixels.resize(kWidth * kHeight * 2);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    frame.pixels[i] = static_cast<std::uint8_t>(i * 7);  // 7 is odd: all 256 indices appear
  }
  for (std::size_t i = 0; i < 256; ++i) frame.palette[i] = base + static_cast<std::uint32_t>(i);
  return frame;
}

// A screen and the moment it appears; it stays until the next step, or until the case's end_ms.
struct Step {
  std::uint64_t at_ms;
  IndexedFrame frame;
};

// `check` looks at the choices special to a case, after the test has verified what every case must
// satisfy.
struct OptimiserCase {
  const char* name;
  std::vector<Step> steps;
  std::uint64_t end_ms;
  std::function<void(const std::vector<DecodedImage>&)> check;
};

std::vector<OptimiserCase> OptimiserCases() {
  const IndexedFrame blank = Screen();
  IndexedFrame unused_dac = blank;
  unused_dac.palette[200] = 0xFFFFFF;  // no pixel shows it
  IndexedFrame band = blank;
  // Six pixels at columns 3 to 8 of row 2 and one at (5, 6): their bounding rectangle is larger
  // than the pixels themselves, which the palette case relies on.
  for (int x = 3; x < 9; ++x) band = WithPixel(band, x, 2, 1);
  band = WithPixel(band, 5, 6, 1);
  IndexedFrame band_recoloured = band;
  band_recoloured.palette[1] = 0xABCDEF;
  IndexedFrame text = Screen(1);  // a text screen: 16 attribute colours
  for (int i = 0; i < kWidth * kHeight; ++i)
    text.pixels[static_cast<std::size_t>(i)] = i % 3 ? 7 : 15;
  IndexedFrame graphics = Screen();
  // A palette different from the text screen's, with pixels using indices 100 to 139, so the
  // switch changes colours and indices together.
  for (std::size_t i = 0; i < 256; ++i)
    graphics.palette[i] = (0x808080 ^ static_cast<std::uint32_t>(i * 0x030201)) & 0xFFFFFF;
  for (int i = 0; i < kWidth * kHeight; ++i)
    graphics.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(100 + i % 40);

  // Forty colours first, then a band of two new ones: their global indices
  // need six bits, a table of their own two.
  IndexedFrame many;
  many.width = 64;
  many.height = 32;
  many.pixels.resize(64 * 32);
  for (std::size_t i = 0; i < many.pixels.size(); ++i)
    many.pixels[i] = static_cast<std::uint8_t>(i % 40);
  for (std::size_t i = 0; i < 256; ++i) many.palette[i] = static_cast<std::uint32_t>(0x1000 * i);
  IndexedFrame band_of_two = many;
  std::mt19937 random(3);
  // Rows 8 to 23 get indices 200 and 201, which the first frame does not use. The generator's
  // fixed seed makes the mixture the same on every run.
  for (std::size_t i = 64 * 8; i < 64 * 24; ++i)
    band_of_two.pixels[i] = static_cast<std::uint8_t>(200 + random() % 2);

  const auto images = [](std::size_t n) {
    return [n](const std::vector<DecodedImage>& got) { ASSERT_EQ(got.size(), n); };
  };
  return {
      {"no visible change",
       {{0, blank}, {20, blank}, {40, unused_dac}, {60, blank}},
       100,
       [](const std::vector<DecodedImage>& got) {
         ASSERT_EQ(got.size(), 1u);
         // The four steps look alike, so one image has to cover the full 100 ms.
         EXPECT_EQ(got[0].delay_cs, 10);
         EXPECT_EQ(got[0].width, kWidth);
         EXPECT_EQ(got[0].transparent, -1);  // nothing lies below the first frame
       }},
      {"one pixel",
       {{0, blank}, {100, WithPixel(blank, 5, 3, 9)}, {140, blank}},
       200,
       [](const std::vector<DecodedImage>& got) {
         ASSERT_EQ(got.size(), 3u);
         // Both the change and its undoing are a single pixel at the same place.
         for (std::size_t i : {1, 2}) {
           EXPECT_EQ(got[i].left, 5);
           EXPECT_EQ(got[i].top, 3);
           EXPECT_EQ(got[i].width * got[i].height, 1);
           EXPECT_FALSE(got[i].local_table);
         }
         // Shown from 100 to 140 ms, which is 4 cs.
         EXPECT_EQ(got[1].delay_cs, 4);
       }},
      {"palette change",
       {{0, band}, {20, band_recoloured}},
       40,
       [](const std::vector<DecodedImage>& got) {
         ASSERT_EQ(got.size(), 2u);
         // Only the pixels of the recoloured index, in their rectangle.
         EXPECT_EQ(got[1].left, 3);
         EXPECT_EQ(got[1].top, 2);
         // Columns 3 to 8 and rows 2 to 6 make 6 x 5 = 30 pixels, of which 7 changed colour. The
         // other 23 are why a transparent index is expected.
         EXPECT_EQ(got[1].width, 6);
         EXPECT_EQ(got[1].height, 5);
         EXPECT_FALSE(got[1].local_table);
         EXPECT_GE(got[1].transparent, 0);
       }},
      {"mode change", {{0, text}, {20, graphics}, {40, text}}, 60, images(3)},
      {"more colours than one table",
       {{0, AllIndices(0x000100)}, {20, AllIndices(0x100000)}, {40, AllIndices(0x000100)}},
       60,
       [](const std::vector<DecodedImage>& got) {
         ASSERT_EQ(got.size(), 3u);
         EXPECT_FALSE(got[0].local_table);
         // 256 new colours in every changed pixel: a table of their own, no
         // index left for transparency.
         EXPECT_TRUE(got[1].local_table);
         EXPECT_EQ(got[1].transparent, -1);
         EXPECT_FALSE(got[2].local_table);  // the first colours are global again
       }},
      {"few new colours",
       {{0, many}, {20, band_of_two}},
       40,
       [](const std::vector<DecodedImage>& got) {
         // Drawn over a small table of its own, or over the global one once
         // that is sorted with the two colours first.
         ASSERT_EQ(got.size(), 2u);
         // The band covers rows 8 to 23 and the rows around it are unchanged.
         EXPECT_EQ(got[1].top, 8);
         EXPECT_EQ(got[1].height, 16);
       }},
      {"long still",
       {{0, blank}, {1'000'000, WithPixel(blank, 0, 0, 4)}, {1'000'020, blank}},
       2'400'000,
       [](const std::vector<DecodedImage>& got) {
         // 1000 s in two images, then 0.2 s, then 1399.8 s in three.
         ASSERT_EQ(got.size(), 6u);
         // A delay is a 16-bit count, at most 65535 cs, so 100,000 cs need two images and the
         // 139,998 cs at the end need three. How they are split is left open; the sums must be
         // exact.
         EXPECT_EQ(got[0].delay_cs + got[1].delay_cs, 100'000);
         EXPECT_EQ(got[2].delay_cs, 2);
         EXPECT_EQ(got[3].delay_cs + got[4].delay_cs + got[5].delay_cs, 139'998);
       }},
  };
}

TEST_F(GifTest, EveryImageShowsItsScreenAndNoMore) {
  for (const OptimiserCase& c : OptimiserCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / "case.gif").string();
    // The size comes from the case's first frame because some cases use screens larger than kWidth
    // by kHeight.
    const int width = c.steps[0].frame.width, height = c.steps[0].frame.height;
    {
      record::GifWriter writer;
      std::string error;
      ASSERT_TRUE(writer.Open(path, width, height, error)) << error;
      for (const Step& step : c.steps)
        ASSERT_TRUE(writer.Add(step.frame, step.at_ms, error)) << error;
      ASSERT_TRUE(writer.Finish(c.end_ms, error)) << error;
    }
    // The two lists run in parallel: canvases[k] is the screen after images[k] was drawn.
    std::vector<DecodedImage> images;
    std::vector<Canvas> canvases;
    int w = 0, h = 0;
    std::string fault;
    ASSERT_TRUE(PlayGif(
        path, w, h,
        [&](const HashedCanvas& canvas, const DecodedImage& image) {
          images.push_back(image);
          canvases.push_back(canvas.pixels);
        },
        fault))
        << fault;
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    ASSERT_FALSE(images.empty());
    // The clock adds up the delays, so this holds the whole file to the length given to Finish.
    EXPECT_EQ(images.back().start_cs + static_cast<std::uint64_t>(images.back().delay_cs),
              c.end_ms / 10);
    // At each step's time the viewer shows that step's screen.
    for (const Step& step : c.steps) {
      // Finds the last image started by the step's time. In "one pixel" the images start at 0, 10
      // and 14 cs, so the step at 140 ms picks the third. A step without an image of its own falls
      // to the image still showing.
      std::size_t k = 0;
      while (k + 1 < images.size() && images[k + 1].start_cs <= step.at_ms / 10) ++k;
      EXPECT_EQ(canvases[k], Rgb(step.frame)) << "at " << step.at_ms << " ms";
    }
    for (const DecodedImage& image : images) {
      // Two centiseconds is the 20 ms spacing of the closest steps; 65535 is the most the field
      // can hold.
      EXPECT_GE(image.delay_cs, 2);
      EXPECT_LE(image.delay_cs, 65535);
    }
    c.check(images);
  }
}

TEST_F(GifTest, NoiseSurvivesTheCodeTableFillingUp) {
  // Random indices fill the LZW table many times over in each frame.
  std::mt19937 random(7);
  const std::string path = (dir_ / "noise.gif").string();
  std::vector<IndexedFrame> frames;
  for (int k = 0; k < 4; ++k) {
    IndexedFrame frame;
    frame.width = 97;
    frame.height = 61;
    frame.pixels.resize(97 * 61);
    // Few colours allow long repeated runs and short codes, next to frames of noise that hardly
    // repeat at all.
    const unsigned spread = k == 1 ? 4 : 256;  // one frame of few colours
    for (auto& p : frame.pixels) p = static_cast<std::uint8_t>(random() % spread);
    for (std::size_t i = 0; i < 256; ++i)
      frame.palette[i] = static_cast<std::uint32_t>(random() & 0xFFFFFF);
    frames.push_back(frame);
  }
  // The last frame repeats the third with every third pixel set to index 0, so changed and
  // unchanged pixels alternate across the whole image.
  frames[3] = frames[2];
  for (std::size_t i = 0; i < frames[3].pixels.size(); i += 3) frames[3].pixels[i] = 0;
  record::GifWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, 97, 61, error)) << error;
  for (std::size_t k = 0; k < frames.size(); ++k) ASSERT_TRUE(writer.Add(frames[k], k * 20, error));
  ASSERT_TRUE(writer.Finish(frames.size() * 20, error)) << error;
  std::size_t k = 0;
  int w = 0, h = 0;
  std::string fault;
  ASSERT_TRUE(PlayGif(
      path, w, h,
      [&](const HashedCanvas& canvas, const DecodedImage&) {
        // Guards the access below should the file hold more images than frames. It leaves just the
        // callback, so k stays put and playing goes on.
        ASSERT_LT(k, frames.size());
        EXPECT_EQ(canvas.pixels, Rgb(frames[k])) << "frame " << k;
        ++k;
      },
      fault))
      << fault;
  // Catches a file with too few images, which the callback alone would not notice.
  EXPECT_EQ(k, frames.size());
}

// A shared GIF plays again and again; asked to, it plays once, with the
// very same images.
TEST_F(GifTest, ItLoopsForEverUnlessToldToPlayOnce) {
  const std::vector<IndexedFrame> frames = {Screen(), WithPixel(Screen(), 3, 4, 9), Screen(2)};
  // Indexed by the bool: shown[0] is the file that plays once, shown[1] the looping one.
  std::vector<Canvas> shown[2];
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop ? "looping" : "once");
    const std::string path = (dir_ / (loop ? "loop.gif" : "once.gif")).string();
    record::GifWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, kWidth, kHeight, error)) << error;
    // Looping is the default, so only one of the two writers is told anything, after Open and
    // before the first frame.
    if (!loop) writer.set_loop(false);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      ASSERT_TRUE(writer.Add(frames[k], k * 40, error)) << error;
    }
    ASSERT_TRUE(writer.Finish(frames.size() * 40, error)) << error;
    int w = 0, h = 0, loops = 0;
    std::string fault;
    ASSERT_TRUE(PlayGif(
        path, w, h,
        [&](const HashedCanvas& canvas, const DecodedImage&) {
          shown[loop].push_back(canvas.pixels);
        },
        fault, &loops))
        << fault;
    // A count of 0 means for ever; -1 means PlayGif found no loop extension.
    EXPECT_EQ(loops, loop ? 0 : -1);
  }
  EXPECT_EQ(shown[0], shown[1]);
  // Equal lists could both be empty or both lack a frame, so the length is checked as well.
  ASSERT_EQ(shown[1].size(), frames.size());
}

TEST_F(GifTest, WriteFailuresAreReported) {
  record::GifWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open((dir_ / "no" / "such" / "x.gif").string(), 8, 8, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  // On Linux this device opens normally but fails each write for lack of space, which gives an
  // error after a successful Open. Systems without it skip this half.
  if (fs::exists("/dev/full")) {
    record::GifWriter full;
    // Emptied so that the message from the failed Open cannot satisfy the check on this writer.
    error.clear();
    ASSERT_TRUE(full.Open("/dev/full", kWidth, kHeight, error)) << error;
    ASSERT_TRUE(full.Add(Screen(), 0, error));
    // Finish has to report the failure although Open and Add succeeded, and the message must name
    // the file.
    EXPECT_FALSE(full.Finish(20, error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  }
}

// A stop while the file is being finished (its colour table sorted over every
// image, then written) ends the work there, and the file gets none of it.
TEST_F(GifTest, AStopWhileFinishingWritesNothing) {
  const std::string path = (dir_ / "stopped.gif").string();
  record::GifWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, kWidth, kHeight, error)) << error;
  int asked = 0;
  // Answers no twice and yes from the third question on.
  writer.StopWhen([&asked] { return ++asked > 2; });  // in the middle of the sort
  IndexedFrame frame = Screen();
  for (int k = 0; k < 8; ++k) {
    // Flips one further pixel in each round, so no frame equals the one before and there are
    // several images to sort.
    frame.pixels[static_cast<std::size_t>(k)] ^= 1;
    ASSERT_TRUE(writer.Add(frame, static_cast<std::uint64_t>(k) * 20, error)) << error;
  }
  EXPECT_FALSE(writer.Finish(160, error));
  // The file exists since Open but must still be empty: a partly written GIF would fail here.
  EXPECT_EQ(fs::file_size(path), 0u);
}

// ---- The whole show ----

// The show's screen on the recorder's 20 ms grid, as hashes of the canvas.
std::vector<std::uint64_t> ShowScreens(std::uint64_t& end_ms) {
  testing_rig::Rig rig;
  rig.StageDriver();
  fs::copy_file(fs::path(YULE_RUN_DIR) / "SAPIN640.BMP", rig.drive_c / "CARDS" / "SAPIN640.BMP");
  std::vector<std::uint64_t> hashes;
  IndexedFrame native, last_native, scaled;
  HashedCanvas screen(640 * 480);
  // Called as the virtual clock moves from `from` to `to`, the span in which the present screen is
  // the one showing.
  rig.host.on_advance = [&](std::uint64_t from, std::uint64_t to) {
    // Starts at the first multiple of 20 not before `from`: 25 gives 44 / 20 * 20 = 40. `to`
    // itself belongs to the next span.
    for (std::uint64_t t = (from + 19) / 20 * 20; t < to; t += 20) {
      if (hashes.size() == t / 20) {
        rig.machine->video.ScanOut(native);
        // Scaling and comparing 640 x 480 pixels is costly, so it is done only when the native
        // frame differs from the last one; otherwise the old hash still holds.
        if (hashes.empty() || !(native == last_native)) {
          // Uses the recorder's own scaling, so that modes of other sizes can be compared pixel by
          // pixel with the GIF.
          record::ScaleTo(native, 640, 480, scaled);
          for (std::size_t i = 0; i < scaled.pixels.size(); ++i) {
            const std::uint32_t color = scaled.palette[scaled.pixels[i]];
            if (color != screen.pixels[i]) screen.Set(i, color);
          }
          last_native = native;
        }
      }
      hashes.resize(t / 20 + 1, screen.hash);
    }
  };
  EXPECT_EQ(rig.Run(show::ShowSequence), 0);
  end_ms = rig.host.NowMs();
  return hashes;
}

TEST_F(GifTest, TheWholeShowDecodesToItsScreens) {
  // The show loads these from its start directory, so the recording gets copies of its own beside
  // the output file.
  for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
    fs::copy_file(fs::path(YULE_RUN_DIR) / name, dir_ / name);
  }
  record::Options options;
  options.program = "gif-test";
  options.start.dir = dir_;
  options.output = (dir_ / "show.gif").string();
  const record::Outcome outcome = record::Record(options, record::DesktopFormats());
  ASSERT_TRUE(outcome.error.empty()) << outcome.error;

  std::uint64_t end_ms = 0;
  const std::vector<std::uint64_t> screens = ShowScreens(end_ms);
  // The recording and the rig run must end at the same virtual millisecond, or the grids below
  // would not line up.
  EXPECT_EQ(outcome.end_ms, end_ms);
  // One screen for each grid time before the end, rounded up: an end at 50 ms would give 0, 20 and
  // 40, so (50 + 19) / 20 = 3.
  ASSERT_EQ(screens.size(), (end_ms + 19) / 20);

  int width = 0, height = 0, loops = 0;
  std::string fault;
  // Mismatches are counted rather than reported one by one, so a broken recording gives one
  // message with the first wrong time instead of thousands.
  std::size_t images = 0, checked = 0, wrong = 0;
  std::uint64_t first_wrong_ms = 0;
  ASSERT_TRUE(PlayGif(
      (dir_ / "show.gif").string(), width, height,
      [&](const HashedCanvas& canvas, const DecodedImage& image) {
        ++images;
        const std::uint64_t hash = canvas.hash;
        // Every 20 ms step this image covers.
        const std::uint64_t end_cs = image.start_cs + static_cast<std::uint64_t>(image.delay_cs);
        // Rounds the start up to an even centisecond, a 20 ms grid time: an image starting at 3 cs
        // is first compared at 4 cs, which is step 2.
        for (std::uint64_t cs = (image.start_cs + 1) / 2 * 2; cs < end_cs; cs += 2) {
          const std::size_t step = cs / 2;
          // The last image may run on past the final grid step.
          if (step >= screens.size()) break;
          ++checked;
          if (screens[step] != hash && wrong++ == 0) first_wrong_ms = cs * 10;
        }
      },
      fault, &loops))
      << fault;
  EXPECT_EQ(loops, 0) << "the recording does not loop for ever";
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // The number of frames the recorder reports must be the number of images a viewer really
  // decodes.
  EXPECT_EQ(images, outcome.frames);
  // Both greetings, the picture, the snow and the lights: the whole show.
  EXPECT_EQ(checked, screens.size());
  EXPECT_EQ(wrong, 0u) << "first wrong at " << first_wrong_ms << " ms";
}

}  // namespace
