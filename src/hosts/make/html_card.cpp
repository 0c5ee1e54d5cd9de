// The one-file card: base64, deflate, and the card player's data element.
#include "html_card.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "card_link_options.h"
#include "hosts/common/show_files.h"
#include "hosts/common/signals.h"
#include "hosts/common/staged_output.h"
#include "outputs.h"
#include "show/card_still.h"

namespace make {
namespace {

namespace fs = std::filesystem;

// Makes a single web page out of a card by filling in a ready-made player page. The player is read
// from the data folder, its data element gets the words and the compressed picture as JSON, and
// then the site's address and the still with its poster are put in. All this happens on strings in
// memory and the page is written in one go at the end, so a failure before that leaves the output
// untouched.
constexpr const char* kPlayerFileName = "yulecard-card.html";
// The element of the player's data (the fir tree, as built), whose contents
// a card replaces with its own.
constexpr std::string_view kCardDataPlace =
    R"(<script id="yulecard-card-data" type="application/json">)";
constexpr std::string_view kCardDataEnd = "</script>";
// The limit is on the finished page. Base64 turns 3 bytes into 4, so the packed picture must stay
// below 786432 bytes even before the player itself is counted.
constexpr std::size_t kMaxCardBytes = 1024 * 1024;

std::optional<Bytes> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra brackets keep this from being read as the declaration of a function.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string Base64(const Bytes& bytes) {
  return show::Base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// zlib's format, which the page's DecompressionStream('deflate') reads.
std::optional<Bytes> Deflated(const Bytes& bytes) {
  // compressBound gives the most the packed data can take, so the buffer cannot be too small;
  // compress2 then sets size to the bytes really used.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes packed(size);
  if (compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) {
    return std::nullopt;
  }
  packed.resize(size);
  return packed;
}

}  // namespace

int WriteHtmlCard(const MadeCard& card, const OutputOptions& options) {
  const std::string& output = options.output;
  std::string error;
  const std::optional<fs::path> data = DataFolder(output, error);
  if (!data) return Fail(error);
  const fs::path player_path = *data / kPlayerFileName;
  const std::optional<Bytes> player = ReadBytes(player_path);
  if (!player) {
    return Fail("cannot make " + output + ": the card's player " + kPlayerFileName +
                " is not installed beside " + hosts::kDriverFileName + " in " + data->string() +
                "; build it with bash web/build, then build again");
  }
  std::string html(player->begin(), player->end());
  const std::size_t at = html.find(kCardDataPlace);
  // A second opening tag is refused too, as the data could then land in the wrong one.
  if (at == std::string::npos || html.find(kCardDataPlace, at + 1) != std::string::npos ||
      html.find(kCardDataEnd, at) == std::string::npos) {
    return Fail("cannot make " + output + ": " + player_path.string() +
                " has not the one place for the card's data a card player has");
  }
  const std::optional<Bytes> picture = Deflated(card.picture);
  if (!picture) return Fail("cannot make " + output + ": the picture could not be compressed");
  std::string json = "{";
  // Without words the key is left out and the object holds just the picture. Base64 has no quotes,
  // backslashes or angle brackets, so nothing needs escaping in the JSON or can close the element
  // early.
  if (!card.words.empty()) json += "\"words\":\"" + Base64(card.words) + "\",";
  json += "\"picture\":\"" + Base64(*picture) + "\"}";
  const std::size_t contents = at + kCardDataPlace.size();
  html.replace(contents, html.find(kCardDataEnd, contents) - contents, json);
  // Where scripts do not run, the card shows its poster and words.
  const std::optional<Bytes> poster = LitCardPng(card, output, error);
  if (!poster) {
    // A caught signal is told apart from other failures of the poster: its exit status is 128 plus
    // the signal, not 1.
    if (const int signal = hosts::CaughtSignal()) return Stopped(signal);
    return Fail(error);
  }
  // Its recipient makes a card on the site, when its address is known.
  if (!show::PointMakeOwn(html, SiteAddress(options.site))) {
    return Fail("cannot make " + output + ": " + player_path.string() +
                " has not the one \"Make your own card\" a card player has");
  }
  // A card that the poster would take past its size keeps the still's words alone.
  std::string without = html;
  if (!show::FillStill(
          html, card.played,
          std::string_view(reinterpret_cast<const char*>(poster->data()), poster->size())) ||
      !show::FillStill(without, card.played, "")) {
    return Fail("cannot make " + output + ": " + player_path.string() +
                " has not the one place for the card's still a card player has");
  }
  // When the page is too large even without the poster, html keeps it and the refusal below gives
  // the size with it.
  if (html.size() > kMaxCardBytes && without.size() <= kMaxCardBytes) {
    std::fprintf(stderr,
                 "%s: %s shows its words but not its lit card where scripts do not run: with "
                 "it, it would be %zu bytes, more than the 1 MiB a card may be\n",
                 kProgram, output.c_str(), html.size());
    html = std::move(without);
  }
  if (html.size() > kMaxCardBytes) {
    return Fail("cannot make " + output + ": it would be " + std::to_string(html.size()) +
                " bytes, more than the 1 MiB (1048576 bytes) a card may be; a photo with " +
                "less fine detail, or --snow none, packs smaller");
  }
  const Bytes page(html.begin(), html.end());
  if (!hosts::WriteStagedFile(kProgram, output, page, error)) return Fail(error);
  std::fprintf(stderr, "%s: %s, %zu bytes\n", kProgram, output.c_str(), html.size());
  return 0;
}

}  // namespace make
