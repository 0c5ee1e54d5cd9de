// The card from the start folder's words file and the command line.
#include "card_for.h"

#include <uninorm.h>
#include <unistr.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "assets/card_words.h"

namespace hosts {
namespace {

// The file's bytes, or nothing with the reason in `error`.
std::optional<std::string> ReadWordsFile(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::string contents;
  if (in) {
    contents.resize(kMaxWordsFileBytes + 1);
    in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    contents.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (!in && !in.eof()) {
    error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (contents.size() > kMaxWordsFileBytes) {
    error = path.string() + " is larger than 64 KiB, far more than a card's words";
    return std::nullopt;
  }
  return contents;
}

}  // namespace

std::string NormalizedNfc(std::string_view utf8) {
  const auto* units = reinterpret_cast<const std::uint8_t*>(utf8.data());
  if (utf8.empty() || u8_check(units, utf8.size()) != nullptr) return std::string(utf8);
  std::size_t length = 0;
  std::uint8_t* nfc = u8_normalize(UNINORM_NFC, units, utf8.size(), nullptr, &length);
  if (nfc == nullptr) return std::string(utf8);  // out of memory: the text as typed
  std::string composed(reinterpret_cast<const char*>(nfc), length);
  std::free(nfc);
  return composed;
}

std::optional<show::Card> CardFor(const StartPlace& place, const cli::Common& common,
                                  std::string& error, std::vector<std::string>* folds) {
  show::Card card;
  if (const auto file = FindFile(place.dir, assets::kWordsFileName)) {
    const std::optional<std::string> contents = ReadWordsFile(*file, error);
    if (!contents) return std::nullopt;
    error = assets::ReadCardWords(NormalizedNfc(*contents), file->filename().string(), card, folds);
    if (!error.empty()) return std::nullopt;
  }
  assets::GivenTexts normalized;
  error = TakeGivenTexts(common, card, normalized, folds);
  if (!error.empty()) return std::nullopt;
  return card;
}

std::string TakeGivenTexts(const cli::Common& common, show::Card& card,
                           assets::GivenTexts& normalized, assets::Folds* folds) {
  for (const show::CardTextWords& text : show::kCardTexts) {
    const auto& given = common.card_texts[static_cast<std::size_t>(text.id)];
    if (!given) continue;
    std::vector<std::string> lines;
    for (const std::string& line : *given) lines.push_back(NormalizedNfc(line));
    if (std::string refusal =
            assets::TakeCardText(lines, std::string("--") + text.key, card, text.id, folds);
        !refusal.empty()) {
      return refusal;
    }
    normalized[static_cast<std::size_t>(text.id)] = std::move(lines);
  }
  return "";
}

}  // namespace hosts
