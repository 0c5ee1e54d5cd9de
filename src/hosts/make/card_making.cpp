#include "card_making.h"

#include <cstdio>
#include <string>

#include "assets/card_words.h"
#include "card_link_options.h"
#include "hosts/common/card_for.h"
#include "picture_for.h"

namespace make {
namespace {

// The texts given on the command line, checked as yulecard checks them, into
// the card's words and its words file. Returns the one-line refusal, or empty.
std::string TakeTexts(const hosts::cli::Common& common, MadeCard& card, assets::Folds& folds) {
  assets::GivenTexts normalized;
  if (std::string refusal = hosts::TakeGivenTexts(common, card.played, normalized, &folds);
      !refusal.empty()) {
    return refusal;
  }
  const std::string file = assets::WriteCardWords(normalized);
  card.words.assign(file.begin(), file.end());
  return "";
}

}  // namespace

std::optional<int> MakeCard(const Options& options, const hosts::cli::Common& common,
                            MadeCard& card, std::optional<assets::LinkPhoto>& link_photo) {
  if (options.link) {
    LinkedCard linked;
    std::string refusal;
    if (!CardOfLink(*options.link, linked, refusal)) return Refuse(refusal);
    card.words = linked.words_file;
    card.played = linked.played;
    link_photo = linked.photo;
    if (!linked.notice.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, linked.notice.c_str());
    if (!linked.picture.empty()) {
      card.picture = linked.picture;
      return std::nullopt;
    }
    return MakePicture(std::nullopt, options.picture, card.picture);
  }
  // The words are checked as yulecard checks them, before anything is made.
  assets::Folds folds;
  if (const std::string refusal = TakeTexts(common, card, folds); !refusal.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, refusal.c_str());
    return 2;
  }
  for (const std::string& fold : folds) std::fprintf(stderr, "%s: %s\n", kProgram, fold.c_str());
  return MakePicture(options.photo, options.picture, card.picture,
                     options.print_link ? &link_photo : nullptr);
}

}  // namespace make
