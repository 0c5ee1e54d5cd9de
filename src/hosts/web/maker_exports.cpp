// The site's card maker: a photo's pixels into SAPIN640.BMP and the words'
// checks, for the page's "Make your own card". Only the site's program links
// this (it pulls in libimagequant); the one-file card's program does not.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/card_picture.h"
#include "assets/card_words.h"
#include "link_exports.h"
#include "platform/code_pages.h"
#include "show/card.h"
#include "winter/light_data.h"

namespace {

std::vector<std::uint8_t> g_made;
std::string g_refusal;
std::string g_note;
// Each text's lines as last checked, when taken: a card's words share one code page.
std::array<std::optional<std::vector<std::string>>, show::kCardTexts.size()> g_texts;
assets::GivenTexts g_given;  // the texts of the words file to write
std::string g_words;

// Lines joined by '\n', `length` bytes in all, apart again: by length, so that a
// NUL among them is a character to refuse, not their end.
std::vector<std::string> SplitLines(const char* lines_joined, int length) {
  std::vector<std::string> lines;
  const std::string_view all(lines_joined ? lines_joined : "",
                             lines_joined && length > 0 ? static_cast<std::size_t>(length) : 0);
  for (std::size_t at = 0;;) {
    const std::size_t end = all.find('\n', at);
    lines.emplace_back(all.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" {

// Makes SAPIN640.BMP from `width` x `height` pixels of 8-bit sRGB with alpha
// (upright, top row first) as yulecard-make --photo does: crop_kind 0 center,
// 1 top, 2 bottom, 3 the rectangle x, y, w (3/4 w high); place 0 full, 1
// frame; snow 0 dark, 1 none. 0 with the picture in yule_made_picture(), or 1
// with yule_maker_refusal() saying why.
EMSCRIPTEN_KEEPALIVE int yule_make_picture(const std::uint8_t* rgba, int width, int height,
                                           int crop_kind, int x, int y, int w, int place,
                                           int snow) {
  g_made.clear();
  assets::Rgba8Image photo;
  if (width > 0 && height > 0) {
    photo.width = width;
    photo.height = height;
    photo.rgba.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
  }
  assets::PictureOptions options;
  constexpr assets::Crop::Kind kKinds[] = {assets::Crop::Kind::kCenter, assets::Crop::Kind::kTop,
                                           assets::Crop::Kind::kBottom, assets::Crop::Kind::kRect};
  if (crop_kind < 0 || crop_kind > 3) crop_kind = 0;
  options.crop = {kKinds[crop_kind], x, y, w};
  options.place = place == 0 ? assets::Place::kFull : assets::Place::kFrame;
  options.snow = snow == 0 ? assets::Snow::kDark : assets::Snow::kNone;
  options.search = assets::Search::kQuick;  // a card made from a photo, as yulecard-make makes it
  g_refusal.clear();
  // The photo's area kept as well, for a link of the card.
  const assets::Rect area = assets::PhotoArea(options.place);
  assets::LinkPhoto scaled{{}, options.place, options.snow};
  if (!assets::ScalePhoto(photo, options.crop, area.width, area.height, scaled.rgb, g_refusal) ||
      !assets::CardPictureOfArea(scaled.rgb, options, g_made, g_refusal)) {
    g_made.clear();
    return 1;
  }
  hosts::NoteMadePhoto(std::move(scaled));
  return 0;
}

// Whether a photo of `width` x `height` pixels may be decoded, by the
// desktop's rule: its size as it would load there (shrunk by up to
// `most_shrink` for the whole photo's crop: 8 for a JPEG, any for a WebP, 1
// for the rest), four bytes a pixel. 0 when it may; 1 with the refusal in
// yule_maker_refusal().
EMSCRIPTEN_KEEPALIVE int yule_photo_refusal(int width, int height, int most_shrink) {
  assets::Rect rect;
  g_refusal.clear();
  if (width <= 0 || height <= 0 || !assets::CropRectangle(width, height, {}, rect, g_refusal)) {
    return g_refusal.empty() ? 0 : 1;
  }
  const std::int64_t shrink = std::min(assets::ShrinkFor(rect), std::max(1, most_shrink));
  const std::int64_t bytes = (width + shrink - 1) / shrink * ((height + shrink - 1) / shrink) * 4;
  g_refusal = assets::DecodeRefusal(width, height, bytes);
  return g_refusal.empty() ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* yule_made_picture() {
  return g_made.data();
}

EMSCRIPTEN_KEEPALIVE int yule_made_picture_size() {
  return static_cast<int>(g_made.size());
}

// Why the last call refused (UTF-8).
EMSCRIPTEN_KEEPALIVE const char* yule_maker_refusal() {
  return g_refusal.c_str();
}

// Checks one text, its lines (UTF-8, NFC) joined by '\n', `length` bytes in
// all (a NUL among them is refused as any control character is), as
// yulecard-make checks --opening-lead and the rest, with the other texts last checked and
// taken: `index` is the text's place, 0 the opening lead to 3 the closing
// text. 0 when taken, with yule_maker_note() saying each fold of the typing
// and, when the text needs another code page than 437, the one the card's
// words are drawn in, a line each; 1 with the refusal in
// yule_maker_refusal(), which starts with `where`.
EMSCRIPTEN_KEEPALIVE int yule_check_text(const char* lines_joined, int length, const char* where,
                                         int index) {
  const std::vector<std::string> lines = SplitLines(lines_joined, length);
  if (index < 0 || index >= static_cast<int>(show::kCardTexts.size())) index = 0;
  const show::CardTextId id = show::kCardTexts[static_cast<std::size_t>(index)].id;
  const std::string name = where ? where : "";
  g_texts[static_cast<std::size_t>(index)].reset();
  g_note.clear();
  show::Card card;
  for (const show::CardTextWords& words : show::kCardTexts) {
    const show::CardTextId other = words.id;
    if (const auto& taken = g_texts[static_cast<std::size_t>(other)]; taken && other != id) {
      assets::TakeCardText(*taken, name, card, other);
    }
  }
  assets::Folds folds;
  g_refusal = assets::TakeCardText(lines, name, card, id, &folds);
  if (!g_refusal.empty()) return 1;
  g_texts[static_cast<std::size_t>(index)] = lines;
  show::Card alone;
  assets::TakeCardText(lines, name, alone, id);
  if (alone.code_page != platform::kDefaultCodePage) {
    folds.push_back("drawn with " + platform::CodePageWords(card.code_page));
  }
  for (const std::string& line : folds) g_note += (g_note.empty() ? "" : "\n") + line;
  return 0;
}

// What the last yule_check_text that took its text says under it (UTF-8).
EMSCRIPTEN_KEEPALIVE const char* yule_maker_note() {
  return g_note.c_str();
}

// The words file yulecard-make would write, built a text at a time: cleared,
// then each text given by its place in the program's table (yule_facts) with
// its lines (UTF-8, NFC) joined by '\n', then written; the texts not given
// stay the original's.
EMSCRIPTEN_KEEPALIVE void yule_words_clear() {
  g_given = {};
}

EMSCRIPTEN_KEEPALIVE void yule_words_give(int index, const char* lines_joined, int length) {
  if (index < 0 || static_cast<std::size_t>(index) >= g_given.size()) return;
  g_given[static_cast<std::size_t>(index)] = SplitLines(lines_joined, length);
}

EMSCRIPTEN_KEEPALIVE const char* yule_words_file() {
  g_words = assets::WriteCardWords(g_given);
  return g_words.c_str();
}

// The 33 bulbs' upper-left corners on the 640x480 picture, x then y, 16 bits
// each; every bulb is winter::kLightSize pixels square.
EMSCRIPTEN_KEEPALIVE const std::int16_t* yule_bulb_places() {
  static_assert(sizeof(winter::LightPosition) == 2 * sizeof(std::int16_t));
  return &winter::LightPositions[0].x;
}

}  // extern "C"
