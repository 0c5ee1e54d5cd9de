// The card from the start folder's words file and the command line.
#include "card_for.h"

#include <uninorm.h>
#include <unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "assets/card_words.h"

namespace hosts {
namespace {

// The file's bytes, or nothing with the reason in `error`.
std::optional<std::string> ReadWordsFile(const std::filesystem::path& path, std::string& error) {
  // The stream's state carries the outcome to the check below: a failed open sets failbit without
  // eofbit, and the read is then skipped.
  std::ifstream in(path, std::ios::binary);
  std::string contents;
  if (in) {
    // One byte over the limit is asked for, so a file of exactly 65536 bytes passes while a longer
    // one yields 65537 and is refused without being read through.
    contents.resize(kMaxWordsFileBytes + 1);
    in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    contents.resize(static_cast<std::size_t>(in.gcount()));
  }
  // A file shorter than the buffer ends the read with both eofbit and failbit set, which is the
  // normal case, so failure counts only without eofbit.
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

// What a words file that is no regular file is, told from its status alone so
// that a FIFO is never opened; empty when `folder` holds no such entry.
std::string NotAWordsFile(const std::filesystem::path& folder, std::filesystem::path& entry) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::string_view wanted = assets::kWordsFileName;
    if (name.size() != wanted.size() ||
        !std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
          return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
        })) {
      continue;
    }
    std::error_code status_error;
    const fs::file_type type = fs::status(it->path(), status_error).type();
    entry = it->path();
    switch (type) {
      case fs::file_type::directory:
        return "it is a folder, not a file";
      case fs::file_type::fifo:
        return "it is a FIFO, not a file";
      case fs::file_type::socket:
        return "it is a socket, not a file";
      case fs::file_type::character:
      case fs::file_type::block:
        return "it is a device, not a file";
      default:
        continue;  // a regular file, or a link to nothing
    }
  }
  return {};
}

}  // namespace

std::string NormalizedNfc(std::string_view utf8) {
  const auto* units = reinterpret_cast<const std::uint8_t*>(utf8.data());
  if (utf8.empty() || u8_check(units, utf8.size()) != nullptr) return std::string(utf8);
  std::size_t length = 0;
  std::uint8_t* nfc = u8_normalize(UNINORM_NFC, units, utf8.size(), nullptr, &length);
  if (nfc == nullptr) return std::string(utf8);  // out of memory: the text as typed
  std::string composed(reinterpret_cast<const char*>(nfc), length);
  // Given no buffer of ours, u8_normalize allocates the result with malloc, so it is freed here,
  // after the copy.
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
  } else {
    // Played without its words, the card would be the original one with no word why.
    std::filesystem::path entry;
    if (const std::string why = NotAWordsFile(place.dir, entry); !why.empty()) {
      error = "cannot read " + entry.string() + ": " + why;
      return std::nullopt;
    }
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
