// The card the show plays: the words of its two greetings and the name of its
// picture. A default-made Card is the original card, word for word.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace show {

// One text of a greeting: the original's (nothing), or lines of one's own in
// the card's code page, where no lines at all is the empty text.
using CardText = std::optional<std::vector<std::string>>;

struct GreetingWords {
  CardText lead;      // written letter by letter
  CardText particle;  // the shape the particles fly out from and back to
};

struct Card {
  GreetingWords opening;
  GreetingWords closing;
  std::string picture_name = "SAPIN640.BMP";  // in the start directory
  // The PC's code page the four texts are drawn in, as a PC had one loaded:
  // 437, the PC's own, unless the words need another.
  int code_page = platform::kDefaultCodePage;
};

// The most characters on one line of own words, and the most lines in a text:
// 38 characters of 8 pixels fill the 320-pixel screen but for a border.
inline constexpr int kMaxLineLength = 38;
inline constexpr int kMaxLines = 3;

}  // namespace show
