// The words of a card of one's own: the words file WORDS.TXT and the texts
// given one line at a time, checked and turned into the code page of the PC
// that draws them all: the first of 437, 850, 852, 857, 775, 866, 1125 and 737
// that holds every character of the card's four texts. What phones and word
// processors type (’ “ … –) is folded to what the PC has first, and said.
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

// What the typing was folded to, a line for each fold ("’ was written as '"),
// each once however often it was typed.
using Folds = std::vector<std::string>;

// One text as lines of UTF-8 (a line each time its option is given) into the
// card's text `id`, the card's code page chosen again for all its texts. A
// text whose lines are all empty is the empty text. Returns the refusal, one
// line that starts with `where` (e.g. "--opening-lead"), or empty when taken;
// a refused text leaves `card` as it was. Folds made are added to `folds`.
std::string TakeCardText(const std::vector<std::string>& lines, std::string_view where,
                         show::Card& card, show::CardTextId id, Folds* folds = nullptr);

// The words file's contents into `card`: each text it names replaces the
// card's, the others stay. Returns the refusal, one line that starts with
// `file_name`, or empty when taken; a refused file leaves `card` as it was.
std::string ReadCardWords(std::string_view contents, std::string_view file_name, show::Card& card,
                          Folds* folds = nullptr);

// The words file of the texts given, which ReadCardWords reads back to them
// (the others staying the original's); empty when none is given.
std::string WriteCardWords(const GivenTexts& given);

}  // namespace assets
