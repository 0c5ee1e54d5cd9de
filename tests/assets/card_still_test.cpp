// A card's words where it does not play: as HTML text, and the line naming
// the texts that keep the original's words.
#include <gtest/gtest.h>

#include <string>

#include "assets/card_words.h"
#include "show/card_still.h"

namespace {

show::Card CardOf(const std::string& words) {
  show::Card card;
  EXPECT_EQ(assets::ReadCardWords(words, "WORDS.TXT", card), "");
  return card;
}

TEST(CardStill, TheLineNamesEachTextThatKeepsTheOriginalsWords) {
  struct Case {
    const char* words;
    const char* line;
  };
  const Case cases[] = {
      {"", ""},
      {"closing-lead: SEE YOU\nclosing-text: SOON\n",
       "the opening greeting keeps the original's words: ...HAPPY AND FINE ..., ...END OF YEAR."},
      {"opening-lead: HI\n",
       "the opening greeting's sparks' text keeps the original's words: ...END OF YEAR.; the "
       "closing greeting keeps the original's words: NEW YEAR'S EVE......., CHRISMAS EVE."},
      // An empty text is one's own too: nothing of the original's is drawn for it.
      {"opening-lead:\nopening-text: A\nclosing-lead: B\nclosing-text:\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(show::KeptWordsLine(CardOf(c.words)), c.line);
  }
}

TEST(CardStill, WordsAreTextInTheirPlacesAndTheEmptyTextHasNone) {
  const show::Card card = CardOf(
      "opening-lead: <script>alert('&')</script>\nopening-lead: \xC3\x89T\xC3\x89\n"
      "opening-text:\n");
  EXPECT_EQ(show::WordsAsHtml(card),
            "<p>&lt;script&gt;alert(&#39;&amp;&#39;)&lt;/script&gt;<br>\xC3\x89T\xC3\x89</p>"
            "<p>NEW YEAR&#39;S EVE.......</p><p>CHRISMAS EVE.</p>");

  // Words of another code page read back as typed.
  EXPECT_TRUE(
      show::WordsAsHtml(CardOf("closing-text: \xD0\xA1 \xD0\x9D\xD0\x9E\xD0\x92\xD0\xAB\xD0\x9C\n"))
          .ends_with("<p>\xD0\xA1 \xD0\x9D\xD0\x9E\xD0\x92\xD0\xAB\xD0\x9C</p>"));

  const std::string player = std::string("<body>") + std::string(show::kPosterPlace) +
                             std::string(show::kWordsPlace) + "</body>";
  std::string html = player;
  ASSERT_TRUE(show::FillStill(html, show::Card{}, "\x89PNG"));
  EXPECT_NE(html.find(R"(src="data:image/png;base64,iVBORw==")"), std::string::npos) << html;
  EXPECT_NE(html.find("<p>CHRISMAS EVE.</p></div>"), std::string::npos) << html;
  // A player without its one place for each is refused.
  for (const std::string& without : {std::string("<body></body>"), player + player}) {
    html = without;
    EXPECT_FALSE(show::FillStill(html, show::Card{}, ""));
  }
}

}  // namespace
