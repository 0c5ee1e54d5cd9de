// yulecard-make's links, read and printed.
#include "card_link_options.h"

#include <cstdio>
#include <string_view>

#include "assets/card_words.h"
#include "made_card.h"

namespace make {

// Converts between a card and the link that carries it. CardOfLink reads a link into words and a
// picture, has the words read into the form the show plays, and rebuilds a words file from them;
// PrintLink goes the other way, from a words file and a photo, with the address SiteAddress picks.
// CardOfLink hands its refusals and notices back as text, while PrintLink does its own printing.
bool CardOfLink(const std::string& link, LinkedCard& card, std::string& refusal) {
  assets::LinkCard read;
  std::string error;
  if (!assets::ReadCardLink(link, read, error)) {
    refusal = "--link: " + error;
    return false;
  }
  // A part of the link is a line of the words it reads as.
  error = assets::ReadCardWords(read.words, "the link", card.played);
  if (!error.empty()) {
    constexpr std::string_view kLine = "the link line ";
    if (error.starts_with(kLine)) {
      const std::size_t digits = error.find_first_not_of("0123456789", kLine.size());
      error = "part " + error.substr(kLine.size(), digits - kLine.size()) + " of the link" +
              error.substr(digits);
    }
    refusal = "--link: " + error;
    return false;
  }
  // The words file keeps the texts, not the link's other parts.
  std::string file;
  for (std::size_t at = 0; at < read.words.size();) {
    std::size_t end = read.words.find('\n', at);
    if (end == std::string::npos) end = read.words.size();
    const std::string line = read.words.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with('#')) file += line + "\n";
  }
  // The heading is added only to a file that holds some text, so that an empty one still means the
  // original words.
  if (!file.empty()) file = "# yulecard card words\n" + file;
  card.words_file.assign(file.begin(), file.end());
  card.picture = read.picture;
  if (!read.picture.empty()) card.photo = read.photo;
  if (!read.photo_problem.empty()) {
    card.notice = "the link's photo is left out (" + read.photo_problem +
                  "): the card has its words over the fir tree";
  }
  return true;
}

// An address given as empty still counts as given and hides the build's.
std::string SiteAddress(const std::optional<std::string>& given) {
  return given ? *given : std::string(YULE_SITE_URL);
}

int PrintLink(const std::optional<std::string>& site, const std::vector<std::uint8_t>& words_file,
              const assets::LinkPhoto* photo) {
  const std::string address = SiteAddress(site);
  std::string link, error;
  assets::LinkCoding coding;
  if (!assets::MakeCardLink(
          address,
          std::string_view(reinterpret_cast<const char*>(words_file.data()), words_file.size()),
          photo, link, coding, error)) {
    std::fprintf(stderr, "%s: cannot make the link: %s\n", kProgram, error.c_str());
    return 1;
  }
  // Standard output gets the link alone, so it can be piped; the remarks go to standard error.
  std::printf("%s\n", link.c_str());
  std::string said = "the link is " + std::to_string(link.size()) + " bytes";
  // The level counts colours for a lossless photo and is the WebP quality otherwise; below zero,
  // no photo is mentioned.
  if (coding.level >= 0) {
    said += coding.lossless ? ", its photo in " + std::to_string(coding.level) +
                                  " of its picture's colours, losslessly"
                            : ", its photo at WebP quality " + std::to_string(coding.level);
  }
  if (address.empty()) {
    said +=
        "; no site address is known (--site URL, or YULE_SITE_URL at build time), so it is "
        "the fragment alone: put the site's address before it";
  }
  std::fprintf(stderr, "%s: %s\n", kProgram, said.c_str());
  return 0;
}

}  // namespace make
