// The card's words as text, and the line about the original's words kept.
#include "show/card_still.h"

#include <cstdint>

#include "greeting/particle_greeting.h"
#include "platform/code_pages.h"

namespace show {
namespace {

// How the line names each text, alone.
constexpr std::array<const char*, 4> kTextNames = {"first text", "sparks' text", "first text",
                                                   "sparks' text"};
constexpr std::array<const char*, 2> kGreetingNames = {"opening", "closing"};

// Code page bytes as UTF-8, each as the screen draws it.
std::string Utf8Of(std::string_view codes, const platform::CodePageTable& page) {
  std::string out;
  for (const char byte : codes) {
    // The cast to an unsigned byte keeps codes from 0x80 up from turning negative where char is
    // signed.
    const char32_t c = platform::DrawnCharacter(page, static_cast<std::uint8_t>(byte));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 and 6 bits: U+00E9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes carry 4, 6 and 6 bits, enough up to U+FFFF: U+2592 gives 0xE2 0x96 0x92. There
      // is no four-byte form here, so a code page table must stay within that range.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Goes through the input once, so the ampersands it writes are not escaped again. Both quote marks
// are covered because PointMakeOwn puts the result inside an attribute; UTF-8 bytes above 0x7F
// pass through unchanged.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Succeeds just when the place occurs exactly once; with none or several, html is left as it was
// and the caller gets false.
bool ReplaceOnce(std::string& html, std::string_view place, const std::string& with) {
  const std::size_t at = html.find(place);
  if (at == std::string::npos || html.find(place, at + 1) != std::string::npos) return false;
  html.replace(at, place.size(), with);
  return true;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four digits for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const auto byte = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
    };
    // Bytes missing from the last group count as zero bits, and '=' then stands for the digits
    // they would fill. The single byte 0x41 makes 0x410000, digits 16 and 16, hence "QQ==".
    const std::uint32_t group =
        byte(i) << 16 | (left > 1 ? byte(i + 1) << 8 : 0) | (left > 2 ? byte(i + 2) : 0);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

// Texts come in kCardTexts order. One left to the original has exactly one line, which
// KeptWordsLine relies on; one of the card's own has as many as it was given, perhaps none.
std::array<std::vector<std::string>, 4> ShownTexts(const Card& card) {
  std::array<std::vector<std::string>, 4> texts;
  // TextOf takes a Card it may change, so the const card is copied to be read through it.
  Card copy = card;
  const platform::CodePageTable* found = platform::FindCodePage(card.code_page);
  const platform::CodePageTable& page =
      found ? *found : *platform::FindCodePage(platform::kDefaultCodePage);
  for (std::size_t i = 0; i < kCardTexts.size(); ++i) {
    const CardTextId id = kCardTexts[i].id;
    // Tests whether own words are set, not whether there are lines: an own text without lines
    // stays empty and does not fall back to the original.
    if (const CardText& own = TextOf(copy, id)) {
      for (const std::string& line : *own) texts[i].push_back(Utf8Of(line, page));
      continue;
    }
    texts[i].push_back(Utf8Of(greeting::OriginalAsShown(id), page));
  }
  return texts;
}

std::string WordsAsHtml(const Card& card) {
  std::string html;
  for (const std::vector<std::string>& lines : ShownTexts(card)) {
    if (lines.empty()) continue;
    html += "<p>";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      html += (i > 0 ? "<br>" : "") + Escaped(lines[i]);
    }
    html += "</p>";
  }
  return html;
}

// Empty when the card has no words of its own, and also when all four are its own. The result is
// plain text, not escaped for HTML.
std::string KeptWordsLine(const Card& card) {
  Card copy = card;
  std::array<bool, 4> own{};
  bool any = false;
  for (std::size_t i = 0; i < kCardTexts.size(); ++i) {
    own[i] = TextOf(copy, kCardTexts[i].id).has_value();
    any = any || own[i];
  }
  if (!any) return "";
  const auto texts = ShownTexts(card);
  std::string line;
  for (std::size_t greeting = 0; greeting < 2; ++greeting) {
    // Relies on lead and particle text lying side by side: texts 0 and 1 are the opening, 2 and 3
    // the closing.
    const std::size_t first = greeting * 2;
    std::string kept;
    if (!own[first] && !own[first + 1]) {
      kept = std::string("the ") + kGreetingNames[greeting] +
             " greeting keeps the original's words: " + texts[first][0] + ", " +
             texts[first + 1][0];
    } else if (!own[first] || !own[first + 1]) {
      // Exactly one of the pair is the card's own here, so this picks the other: with own[2] set
      // and own[3] not, it is 3, the closing greeting's sparks' text.
      const std::size_t which = own[first] ? first + 1 : first;
      kept = std::string("the ") + kGreetingNames[greeting] + " greeting's " + kTextNames[which] +
             " keeps the original's words: " + texts[which][0];
    }
    if (kept.empty()) continue;
    line += (line.empty() ? "" : "; ") + kept;
  }
  return line;
}

// The link must occur exactly once and be closed, even when site is empty; html then stays
// unchanged and the result is still true.
bool PointMakeOwn(std::string& html, std::string_view site) {
  constexpr std::string_view kOpen = R"(<a id="make-own")", kClose = "</a>";
  const std::size_t at = html.find(kOpen);
  const std::size_t end = at == std::string::npos ? at : html.find(kClose, at);
  if (end == std::string::npos || html.find(kOpen, at + 1) != std::string::npos) return false;
  if (!site.empty()) {
    // Replaces the whole element through its closing tag, so other attributes and the old label go
    // too.
    html.replace(at, end + kClose.size() - at,
                 std::string(kOpen) + " href=\"" + Escaped(site) + "\">Make your own card</a>");
  }
  return true;
}

bool FillStill(std::string& html, const Card& card, std::string_view poster_png) {
  // Without a picture the place is replaced by itself: it stays in the page, yet is still checked
  // to occur once.
  std::string poster(kPosterPlace);
  if (!poster_png.empty()) {
    poster = R"(<img id="yulecard-poster" src="data:image/png;base64,)" + Base64(poster_png) +
             R"(" width="640" height="480" alt="The card's picture with its 33 bulbs lit">)";
  }
  // The poster goes in first, so when the words' place fails the check, html already holds the
  // poster although the result is false.
  return ReplaceOnce(html, kPosterPlace, poster) &&
         ReplaceOnce(html, kWordsPlace,
                     R"(<div id="yulecard-words">)" + WordsAsHtml(card) + "</div>");
}

}  // namespace show
