// What the site's page says of a card outside the show: the still of the
// one-file card it makes (the poster and the words as text), and the line
// naming the texts that keep the original's words. The site's program alone
// links this; the card's fills nothing.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/card_words.h"
#include "show/card.h"
#include "show/card_still.h"

namespace {

std::string g_said;

// The card a WORDS.TXT text (UTF-8 in NFC) makes: the original's where it is refused.
show::Card CardOf(const char* words) {
  show::Card card;
  if (!assets::ReadCardWords(words ? words : "", assets::kWordsFileName, card).empty()) {
    return show::Card{};
  }
  return card;
}

}  // namespace

extern "C" {

// The one-file card `html` (UTF-8) with its still filled in: the words of
// the WORDS.TXT text `words` and the poster, `poster_size` bytes of PNG (none:
// left empty); and its "Make your own card" pointed at `site` (empty: left
// as it is). Empty when the player has not the still's places.
EMSCRIPTEN_KEEPALIVE const char* yule_fill_still(const char* html, const char* words,
                                                 const std::uint8_t* poster, int poster_size,
                                                 const char* site) {
  g_said = html ? html : "";
  const std::string_view png(reinterpret_cast<const char*>(poster),
                             poster && poster_size > 0 ? static_cast<std::size_t>(poster_size) : 0);
  if (!show::FillStill(g_said, CardOf(words), png) ||
      !show::PointMakeOwn(g_said, site ? site : "")) {
    g_said.clear();
  }
  return g_said.c_str();
}

// Which texts keep the original's words, in one line (UTF-8); empty for the
// original card and for one with all its words its own.
EMSCRIPTEN_KEEPALIVE const char* yule_kept_words(const char* words) {
  g_said = show::KeptWordsLine(CardOf(words));
  return g_said.c_str();
}

}  // extern "C"
