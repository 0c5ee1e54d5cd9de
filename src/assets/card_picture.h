// A card's picture made from a photo: crop, flatten, scale, quantise into the
// show's palette roles and write SAPIN640.BMP. Plain pixels in, BMP bytes out,
// so the desktop maker and the web page share it. Links libimagequant
// (GPL-3.0-or-later): only the maker uses it, never the player.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

// Decoded pixels: 8-bit sRGB with alpha, upright, top row first.
struct Rgba8Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // The photo's own size when these pixels were shrunk on load (0: the same);
  // crop rectangles are in the photo's own pixels.
  int photo_width = 0;
  int photo_height = 0;
};

enum class Place {
  kFull,   // the photo is the whole picture; the bulbs hang where they always do
  kFrame,  // the photo hangs framed on the left of our painted scene
};

enum class Snow {
  kDark,  // the photo's darkest tones become the night, where snow shows
  kNone,  // the photo never takes the night's entry: no snow over it
};

struct Crop {
  enum class Kind { kCenter, kTop, kBottom, kRect };
  Kind kind = Kind::kCenter;
  // kRect: top-left corner and width, as given (any 64-bit number); height is 3/4 of it.
  std::int64_t x = 0, y = 0, width = 0;
};

// How long the quantiser searches for the palette. A card made from a photo
// takes the quick search, which is shorter for a framed photo (where time is
// short and the painted scene takes most of the palette) and the thorough one
// for a full photo; a link's picture keeps the thorough one it was first read
// with, so that a link sent before shows the picture it showed.
enum class Search {
  kThorough,
  kQuick,
};

struct PictureOptions {
  Crop crop;
  Place place = Place::kFrame;
  Snow snow = Snow::kDark;
  Search search = Search::kThorough;
};

// A rectangle in a photo's own pixels.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// "center", "top", "bottom" or "X,Y,W": false with a sentence in `error` otherwise.
bool ParseCrop(std::string_view text, Crop& crop, std::string& error);

// The 4:3 rectangle `crop` asks for in a photo of this size; false with one
// sentence when it reaches outside the photo.
bool CropRectangle(int photo_width, int photo_height, const Crop& crop, Rect& rect,
                   std::string& error);

// The most a photo may take to decode, at the size it is loaded, on the
// desktop and in the page alike.
inline constexpr std::int64_t kDecodeLimitBytes = std::int64_t{256} << 20;

// The largest power of two a photo may be shrunk by as it loads while `rect`
// of it stays at least 640x480.
int ShrinkFor(const Rect& rect);

// Empty when a photo of this size that takes `bytes` to decode is within
// kDecodeLimitBytes; else the sentence that refuses it.
std::string DecodeRefusal(int photo_width, int photo_height, std::int64_t bytes);

// Where the photo goes: the whole picture, or the frame's opening.
Rect PhotoArea(Place place);

// Tones darker than this (Rec. 709 luma of the sRGB values, 0-255) become the
// night under Snow::kDark.
inline constexpr int kDarkLuma = 24;
inline int Luma(int red, int green, int blue) {
  return (54 * red + 183 * green + 19 * blue + 128) >> 8;
}

// The cropped photo flattened onto the night and scaled to `width` x `height`
// with a Lanczos-3 filter in linear light: RGB, three bytes a pixel, top row first.
bool ScalePhoto(const Rgba8Image& photo, const Crop& crop, int width, int height,
                std::vector<std::uint8_t>& rgb, std::string& error);

// The same scaling fed a row at a time, top to bottom, as a decoder gives
// them (the same bytes as ScalePhoto of the whole).
class PhotoScaler {
 public:
  PhotoScaler();
  ~PhotoScaler();
  PhotoScaler(const PhotoScaler&) = delete;
  PhotoScaler& operator=(const PhotoScaler&) = delete;
  // The pixels to come are `width` x `height`, of a photo `photo_width` x
  // `photo_height` in its own pixels (larger when shrunk on load); false with
  // one sentence when the crop reaches outside the photo.
  bool Start(int width, int height, int photo_width, int photo_height, const Crop& crop,
             int out_width, int out_height, std::string& error);
  // Row y: `bands` bytes a pixel, RGB (3, opaque) or RGBA (4).
  void AddRow(int y, const std::uint8_t* row, int bands);
  // The scaled RGB, once every row is in.
  void Finish(std::vector<std::uint8_t>& rgb);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole SAPIN640.BMP; false with one sentence (why, after "cannot use the
// photo: ") when the photo or the options cannot make one. The same photo and
// options give the same bytes on every run and any number of cores.
bool MakeCardPicture(const Rgba8Image& photo, const PictureOptions& options,
                     std::vector<std::uint8_t>& bmp, std::string& error);

// The same from the photo as ScalePhoto leaves it for the card's photo area
// (PhotoArea(options.place) in size, RGB); options.crop is not used. A card
// link carries these pixels.
bool CardPictureOfArea(const std::vector<std::uint8_t>& scaled, const PictureOptions& options,
                       std::vector<std::uint8_t>& bmp, std::string& error);

// The colours of `area` of a SAPIN640.BMP as the show shows them, each entry
// through the 6-bit DAC: RGB, top row first.
std::vector<std::uint8_t> ShownArea(std::span<const std::uint8_t> bmp, const Rect& area);

// The PSNR in dB of RGB bytes against others of the same size: 99 for the same.
double Psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The fir-tree picture SAPIN640.BMP as the build painted it (the painter's
// bytes, carried by the program, or painted once on first use where the build
// does not carry them): a card without a photo is this picture, a framed one
// is set into it.
std::span<const std::uint8_t> BuiltSapinBmp();

}  // namespace assets
