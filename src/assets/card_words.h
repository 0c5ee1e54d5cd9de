// The words of a card of one's own: the words file WORDS.TXT and the texts
// given one line at a time, checked and turned into code page 437 for the show.
// Takes UTF-8 already in NFC (the desktop hosts and the page normalise first).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "show/card.h"

namespace assets {

inline constexpr const char* kWordsFileName = "WORDS.TXT";

// Each text's lines as given (UTF-8, a line each time its option is given),
// in show::kCardTexts' order; nothing for a text not given.
using GivenTexts = std::array<std::optional<std::vector<std::string>>, show::kCardTexts.size()>;

// One text as lines of UTF-8 (a line each time its option is given) into
// `text`. A text whose lines are all empty is the empty text. Returns the
// refusal, one line that starts with `where` (e.g. "--opening-lead"), or
// empty when taken.
std::string TakeCardText(const std::vector<std::string>& lines, std::string_view where,
                         show::CardText& text);

// The words file's contents into `card`: each text it names replaces the
// card's, the others stay. Returns the refusal, one line that starts with
// `file_name`, or empty when taken; a refused file leaves `card` as it was.
std::string ReadCardWords(std::string_view contents, std::string_view file_name, show::Card& card);

// The words file of the texts given, which ReadCardWords reads back to them
// (the others staying the original's); empty when none is given.
std::string WriteCardWords(const GivenTexts& given);

}  // namespace assets
