// The card the show plays, and the card's vocabulary: the four texts of its
// two greetings, each with its key and the original's words. A default-made
// Card is the original card, word for word.
#pragma once

#include <array>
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
  // The PC's code page the four texts are drawn in, as a PC had one loaded:
  // 437, the PC's own, unless the words need another.
  int code_page = platform::kDefaultCodePage;
};

// The most characters on one line of own words, and the most lines in a text:
// 38 characters of 8 pixels fill the 320-pixel screen but for a border.
inline constexpr int kMaxLineLength = 38;
inline constexpr int kMaxLines = 3;

enum class CardTextId { kOpeningLead, kOpeningText, kClosingLead, kClosingText };

// One text of the card, as every host names it.
struct CardTextWords {
  CardTextId id;
  // The words file's key, the option's name after "--" and the link's key.
  const char* key;
  // Which text it is, for help and labels.
  const char* what;
  // The original's text as the show stores it; its fixed positions draw only
  // the first characters (greeting::OriginalAsShown).
  const char* original;
};

// In the order the words file, the options, the help and the page list them.
inline constexpr std::array<CardTextWords, 4> kCardTexts = {{
    {CardTextId::kOpeningLead, "opening-lead", "the opening greeting's first text",
     "...HAPPY AND FINE ... "},
    {CardTextId::kOpeningText, "opening-text", "the text the opening greeting's sparks form",
     "...END OF YEAR..."},
    {CardTextId::kClosingLead, "closing-lead", "the closing greeting's first text",
     "NEW YEAR'S EVE........ "},
    {CardTextId::kClosingText, "closing-text", "the text the closing greeting's sparks form",
     "CHRISMAS EVE."},
}};

static_assert(
    [] {
      for (std::size_t i = 0; i < kCardTexts.size(); ++i) {
        if (static_cast<std::size_t>(kCardTexts[i].id) != i) return false;
      }
      return true;
    }(),
    "kCardTexts is in CardTextId order");

constexpr const CardTextWords& WordsOf(CardTextId id) {
  return kCardTexts[static_cast<std::size_t>(id)];
}

// Where the text lies in a card.
constexpr CardText& TextOf(Card& card, CardTextId id) {
  switch (id) {
    case CardTextId::kOpeningLead:
      return card.opening.lead;
    case CardTextId::kOpeningText:
      return card.opening.particle;
    case CardTextId::kClosingLead:
      return card.closing.lead;
    case CardTextId::kClosingText:
      break;
  }
  return card.closing.particle;
}

}  // namespace show
