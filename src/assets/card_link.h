// A whole card in a link: its words (as in a words file, one part a line)
// and, when it has a photo, the card's photo area as the card uses it (the
// framed 232x174, or the whole 640x480), coded as WebP, lossy or the
// picture's own colours losslessly, whichever makes the picture nearer the
// photo's within the link's size, with how it is placed. A link's fragment never leaves
// the browser, so no server sees the photo. One libwebp (third_party/,
// without SIMD) decodes a link to the same pixels on the desktop and in
// every browser, so one link makes one picture, byte for byte.
//   #v=2&opening-lead=HAPPY%20NEW%20YEAR&photo=<base64url>&place=frame&snow=dark
// A card without a photo has a link of the first version: its words alone
// (none for the original's, "#v=1").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/card_picture.h"

namespace assets {

// The most a whole link may be, the site's address included: what a chat
// takes in a message, framed; a full photo needs three times as much.
inline constexpr std::size_t kMostFramedLinkBytes = 16 * 1024;
inline constexpr std::size_t kMostFullLinkBytes = 48 * 1024;

struct LinkPhoto {
  std::vector<std::uint8_t> rgb;  // PhotoArea(place) in size, RGB, top row first
  Place place = Place::kFrame;
  Snow snow = Snow::kDark;
};

// How a link's photo was coded.
struct LinkCoding {
  bool lossless = false;  // the photo's picture's own colours, coded losslessly
  int level = -1;         // lossy: the WebP quality, 0-100; lossless: the colours kept
  double psnr = 0;        // the link's picture against the photo's, over the photo (dB)
  std::size_t bytes = 0;  // the whole link's
};

// The link of a card: `site` (empty: the fragment alone) then "#" and the
// words file's texts (its comments left out) and the photo, if any, coded
// as `coding` says (level -1 without a photo); each coding tried, at the
// most it kept within the link's size, in `tried` when given. False with one
// sentence in `error` when even the coarsest photo makes a link too long.
bool MakeCardLink(std::string_view site, std::string_view words, const LinkPhoto* photo,
                  std::string& link, LinkCoding& coding, std::string& error,
                  std::vector<LinkCoding>* tried = nullptr);

struct LinkCard {
  std::string words;                  // a words file's text (UTF-8), "" for none
  std::vector<std::uint8_t> picture;  // SAPIN640.BMP made from the photo; empty: the fir tree
  LinkPhoto photo;                    // the photo as the link decodes, when it has one
  // Why a photo part was left out (a damaged one): the card plays its words
  // over the fir tree then, and says so.
  std::string photo_problem;
};

// Reads a link, or its fragment alone: false with why (one clause: "part 3
// of the link has no \"=\"") when it gives no card at all. The words are
// not checked here: reading them as a words file names any that cannot be
// shown ("WORDS.TXT line 2 ...", line n being part n of the link).
bool ReadCardLink(std::string_view link, LinkCard& card, std::string& error);

}  // namespace assets
