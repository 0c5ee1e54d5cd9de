// yulecard-make's links: a card made from a link (--link), and the link of
// the card it makes (--print-link), at the site's address (--site, else the
// one it was built with).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assets/card_link.h"
#include "show/card.h"

namespace make {

// The card a link gives: its words file (empty for the original words) and
// words, and its picture (empty: the painted fir tree, for a link without a
// photo or with a damaged one, which `notice` then explains).
struct LinkedCard {
  std::vector<std::uint8_t> words_file;
  show::Card played;
  std::vector<std::uint8_t> picture;
  std::optional<assets::LinkPhoto> photo;
  std::string notice;
};

// False with the one-line refusal: a link that gives no card, or words the
// card cannot show (named by the part of the link).
bool CardOfLink(const std::string& link, LinkedCard& card, std::string& refusal);

// The site's address: `given` (--site), else the build's; empty when neither.
std::string SiteAddress(const std::optional<std::string>& given);

// Prints the card's link on standard output, and on standard error its size
// and what it is short of; the exit status.
int PrintLink(const std::optional<std::string>& site, const std::vector<std::uint8_t>& words_file,
              const assets::LinkPhoto* photo);

}  // namespace make
