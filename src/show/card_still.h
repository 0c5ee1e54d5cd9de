// What a card says of its words where it does not play: its texts as the
// screen draws them, as HTML text for the one-file card's still (shown where
// scripts do not run), and the line naming the texts that keep the
// original's words when others are one's own.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "show/card.h"

namespace show {

// Each text's lines in UTF-8, in the order of kCardTexts: own words as
// given, the original's as far as the screen draws them; the empty text has
// none.
std::array<std::vector<std::string>, 4> ShownTexts(const Card& card);

// A <p> for each text that has lines, its lines apart by <br>; every
// character of the words is text, never markup.
std::string WordsAsHtml(const Card& card);

// "the closing greeting keeps the original's words: NEW YEAR'S EVE.......,
// CHRISMAS EVE."; the greetings apart by "; ". Empty when the card has no
// words of its own, or keeps none of the original's.
std::string KeptWordsLine(const Card& card);

// The one-file card's still: where the card's player has its empty still,
// the card's words and its poster (a PNG file's bytes; none: left empty).
// False when the player has not the one place for each.
bool FillStill(std::string& html, const Card& card, std::string_view poster_png);

// Bytes in base64 with its padding, as a data: address and atob take it.
std::string Base64(std::string_view bytes);

// Points the card's "Make your own card" at the site's address `site`
// (left as the player has it when empty); false when the player has none.
bool PointMakeOwn(std::string& html, std::string_view site);

// The still's empty places in the card's player, which the page fills too.
inline constexpr std::string_view kPosterPlace = R"(<img id="yulecard-poster" alt="">)";
inline constexpr std::string_view kWordsPlace = R"(<div id="yulecard-words"></div>)";

}  // namespace show
