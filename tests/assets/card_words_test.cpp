// The card's words: each text checked and turned into code page 437, and the
// words file's lines, with the exact sentence of every refusal.
#include "assets/card_words.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(TakeCardText, TakesUpToThreeLinesOfCodePage437) {
  struct Case {
    Lines given;  // UTF-8
    Lines taken;  // code page 437
  };
  const Case cases[] = {
      {{"Joyeux Noël"}, {"Joyeux No\x89l"}},
      {{"¡Feliz Navidad!"},
       {"\xAD"
        "Feliz Navidad!"}},
      {{"God Jul och", "Gott Nytt År"}, {"God Jul och", "Gott Nytt \x8Fr"}},
      {{"FROHE", "WEIHNACHTEN", "ÜBERALL ½ ☺ ♥ § ⌂"},
       {"FROHE", "WEIHNACHTEN",
        "\x9A"
        "BERALL \xAB \x01 \x03 \x15 \x7F"}},
      {{std::string(38, 'x')}, {std::string(38, 'x')}},
      {{"   spaced  "}, {"   spaced  "}},
      {{"HELLO", ""}, {"HELLO", ""}},  // a blank line keeps its place
      {{""}, {}},                      // nothing but blank lines is the empty text
      {{"", "", ""}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.empty() ? "(no lines)" : c.given[0]);
    show::CardText text;
    EXPECT_EQ(assets::TakeCardText(c.given, "--opening-lead", text), "");
    EXPECT_EQ(text, c.taken);
  }
}

TEST(TakeCardText, RefusesWhatTheCardCannotShowWithWhereItIs) {
  struct Case {
    Lines given;
    const char* refusal;
  };
  const Case cases[] = {
      {{"Happy €"}, "--closing-text, line 1, column 7: \"€\" (U+20AC) is not in code page 437"},
      {{"ok", "snow ❄ here"},
       "--closing-text, line 2, column 6: \"❄\" (U+2744) is not in code page 437"},
      {{"tab\there"},
       "--closing-text, line 1, column 4: the control character U+0009 cannot be shown"},
      {{"\x7F"}, "--closing-text, line 1, column 1: the control character U+007F cannot be shown"},
      {{"\xC2\x85"},
       "--closing-text, line 1, column 1: the control character U+0085 cannot be shown"},
      {{std::string(38, 'x') + "yz"},
       "--closing-text, line 1, column 39: \"y\" is past the 38 characters a line holds"},
      {{std::string(38, 'x') + "é"},
       "--closing-text, line 1, column 39: \"é\" (U+00E9) is past the 38 characters a line holds"},
      {{"a", "b", "c", "d"}, "--closing-text, line 4: a text holds at most 3 lines"},
      {{"No\xE9l"}, "--closing-text, line 1, column 3: byte 0xE9 is not UTF-8"},
      {{"\xED\xA0\x80"},
       "--closing-text, line 1, column 1: byte 0xED is not UTF-8"},  // a surrogate
      // Not composed: the combining diaeresis stands alone.
      {{"Noe\xCC\x88l"},
       "--closing-text, line 1, column 4: \"\xCC\x88\" (U+0308) is not in code page 437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    show::CardText text = Lines{"kept"};
    EXPECT_EQ(assets::TakeCardText(c.given, "--closing-text", text), c.refusal);
    EXPECT_EQ(text, Lines{"kept"});
  }
}

TEST(ReadCardWords, EachKeyGivesOneLineOfItsText) {
  struct Case {
    const char* name;
    std::string file;
    show::GreetingWords opening;
    show::GreetingWords closing;
  };
  const Case cases[] = {
      {"nothing: the original card", "", {}, {}},
      {"only comments and blanks", "# my card\n\n   \n\t# indented\n", {}, {}},
      {"one text", "opening-lead: Joyeux Noël\n", {Lines{"Joyeux No\x89l"}, {}}, {}},
      {"all four, lines in order",
       "opening-lead: GOD JUL\nopening-text: OCH\nopening-text: GOTT NYTT ÅR\n"
       "closing-lead: ¡Feliz\nclosing-lead: Navidad!\nclosing-text: 2027\n",
       {Lines{"GOD JUL"}, Lines{"OCH", "GOTT NYTT \x8FR"}},
       {Lines{"\xAD"
              "Feliz",
              "Navidad!"},
        Lines{"2027"}}},
      {"a key alone empties its text",
       "opening-text:\nclosing-lead: \n",
       {{}, Lines{}},
       {Lines{}, {}}},
      {"an empty occurrence among others is a blank line",
       "closing-text: A\nclosing-text:\n",
       {},
       {{}, Lines{"A", ""}}},
      {"keys in any case, blanks around them, one blank after the colon taken",
       "  Opening-Lead :  two spaces\r\nCLOSING-TEXT:x: y",
       {Lines{" two spaces"}, {}},
       {{}, Lines{"x: y"}}},
      {"a byte-order mark, CRLF and no last newline",
       "\xEF\xBB\xBFopening-lead: HI\r\nclosing-lead: HO",
       {Lines{"HI"}, {}},
       {Lines{"HO"}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show::Card card;
    EXPECT_EQ(assets::ReadCardWords(c.file, "WORDS.TXT", card), "");
    EXPECT_EQ(card.opening.lead, c.opening.lead);
    EXPECT_EQ(card.opening.particle, c.opening.particle);
    EXPECT_EQ(card.closing.lead, c.closing.lead);
    EXPECT_EQ(card.closing.particle, c.closing.particle);
  }
}

TEST(ReadCardWords, RefusesABadFileWithItsLineNumber) {
  struct Case {
    std::string file;
    const char* refusal;
  };
  const Case cases[] = {
      {"# card\nopening-leed: HI\n",
       "words.txt line 2: \"opening-leed\" is not a key; the keys are opening-lead, opening-text, "
       "closing-lead and closing-text"},
      {"opening-lead HI\n",
       "words.txt line 1: no colon; a line is KEY: TEXT, a # comment, or blank"},
      {": HI\n",
       "words.txt line 1: \"\" is not a key; the keys are opening-lead, opening-text, "
       "closing-lead and closing-text"},
      {"# caf\xE9\n",
       "words.txt line 1, column 6: byte 0xE9 is not UTF-8 (save the file as UTF-8)"},
      {"\n\n\nclosing-text: A\nclosing-text: Happy €\n",
       "words.txt line 5 (closing-text, line 2, column 7): \"€\" (U+20AC) is not in code page 437"},
      {"opening-text: a\nopening-text: b\nclosing-lead: x\nopening-text: c\nopening-text: d\n",
       "words.txt line 5 (opening-text, line 4): a text holds at most 3 lines"},
      {"opening-lead: " + std::string(39, '=') + "\n",
       "words.txt line 1 (opening-lead, line 1, column 39): \"=\" is past the 38 characters a line "
       "holds"},
      {"closing-lead: a\tb\n",
       "words.txt line 1 (closing-lead, line 1, column 2): the control character U+0009 cannot be "
       "shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    show::Card card;
    card.opening.lead = Lines{"kept"};
    EXPECT_EQ(assets::ReadCardWords(c.file, "words.txt", card), c.refusal);
    EXPECT_EQ(card.opening.lead, Lines{"kept"});
    EXPECT_EQ(card.opening.particle, std::nullopt);
  }
}

// What the card maker writes, read back as yulecard reads it: the same card
// as the texts taken one by one.
TEST(WriteCardWords, ReadsBackToTheTextsGiven) {
  using show::CardTextId;
  struct Case {
    const char* name;
    std::vector<std::pair<CardTextId, Lines>> given;
  };
  const Case cases[] = {
      {"nothing given", {}},
      {"blanks first and a colon", {{CardTextId::kOpeningLead, {"  two blanks", "a: b"}}}},
      {"a text left out", {{CardTextId::kClosingText, {""}}}},
      {"an empty line within", {{CardTextId::kOpeningText, {"", "NOEL", ""}}}},
      {"a hash first, and every text",
       {{CardTextId::kOpeningLead, {"#1"}},
        {CardTextId::kOpeningText, {"No\xC3\xABl"}},
        {CardTextId::kClosingLead, {"\xE2\x99\xA5"}},
        {CardTextId::kClosingText, {"", ""}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    assets::GivenTexts given;
    show::Card taken;
    for (const auto& [id, lines] : c.given) {
      given[static_cast<std::size_t>(id)] = lines;
      ASSERT_EQ(assets::TakeCardText(lines, "--text", show::TextOf(taken, id)), "");
    }
    const std::string file = assets::WriteCardWords(given);
    EXPECT_EQ(file.empty(), c.given.empty());
    show::Card read;
    ASSERT_EQ(assets::ReadCardWords(file, "WORDS.TXT", read), "") << file;
    for (const show::CardTextWords& text : show::kCardTexts) {
      EXPECT_EQ(show::TextOf(read, text.id), show::TextOf(taken, text.id)) << text.key;
    }
  }
}

}  // namespace
