// The card's words: each text checked, folded and turned into the code page
// that draws the card, and the words file's lines, with the exact sentence of
// every refusal.
#include "assets/card_words.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <utility>
#include <vector>

#include "platform/code_pages.h"
#include "platform/cp437.h"

using namespace std::string_literals;

namespace {

using Lines = std::vector<std::string>;
// TakeCardText is told by this id which of the card's texts to set. The name string passed beside
// it, such as "--opening-lead", is what a refusal opens with.
constexpr auto OpeningLead = show::CardTextId::kOpeningLead;
constexpr auto ClosingText = show::CardTextId::kClosingText;
// The tail of a refusal, starting with a space because it follows the closing quote of the
// character named. The tables below append it to a literal marked s, since two plain character
// pointers cannot be added.
constexpr const char* kCannotBeDrawn =
    " cannot be drawn: the card's letters are those of a PC (Latin, Greek or Cyrillic letters, "
    "digits and punctuation)";

// Each case starts from a new card, so the code page is settled by that case's lines alone.
TEST(TakeCardText, TakesUpToThreeLinesOfCodePage437) {
  struct Case {
    Lines given;  // UTF-8
    // An empty list here means a text that was set and holds nothing, which is not the same as a
    // text never set.
    Lines taken;  // code page 437
  };
  // A hex escape swallows every hex digit after it, so a literal is split where the next letter is
  // one: "\xAD" followed directly by "Feliz" would read F and e into the escape. "No\x89l" needs
  // no split, as l is not a hex digit.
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
    // One case gives no lines at all, and reading its element 0 would run off the vector.
    SCOPED_TRACE(c.given.empty() ? "(no lines)" : c.given[0]);
    show::Card card;
    EXPECT_EQ(assets::TakeCardText(c.given, "--opening-lead", card, OpeningLead), "");
    // The card's text is an optional list, and an unset one equals no list. The blank cases
    // therefore pass only if the text was really set to an empty list.
    EXPECT_EQ(card.opening.lead, c.taken);
    EXPECT_EQ(card.code_page, 437);
  }
}

// Columns count characters from 1, not bytes: in "snow ❄ here" five characters come first, so ❄ is
// column 6. When several characters are too many, the first is named: 38 x's and "yz" give "y" at
// column 39.
TEST(TakeCardText, RefusesWhatTheCardCannotShowWithWhereItIs) {
  struct Case {
    Lines given;
    std::string refusal;
  };
  const Case cases[] = {
      {{"Happy €"}, "--closing-text, line 1, column 7: \"€\""s + kCannotBeDrawn},
      {{"ok", "snow ❄ here"}, "--closing-text, line 2, column 6: \"❄\""s + kCannotBeDrawn},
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
       "--closing-text, line 1, column 4: \"\xCC\x88\" (U+0308)"s + kCannotBeDrawn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    show::Card card;
    // A text already on the card before the call, so that a refusal which had cleared or partly
    // overwritten it would show.
    card.closing.particle = Lines{"kept"};
    EXPECT_EQ(assets::TakeCardText(c.given, "--closing-text", card, ClosingText), c.refusal);
    EXPECT_EQ(card.closing.particle, Lines{"kept"});
  }
}

// Repeated keys add lines to the same text in file order. The keys ending in -text fill the member
// called particle, those ending in -lead the member called lead.
TEST(ReadCardWords, EachKeyGivesOneLineOfItsText) {
  struct Case {
    const char* name;
    std::string file;
    // In these two, {} leaves a text unset, so that the original's words stay, while Lines{} is a
    // text set to nothing. Swapping one for the other changes what the case asks for.
    show::GreetingWords opening;
    show::GreetingWords closing;
  };
  // Only the first colon splits a line, and one blank after it is dropped: "Opening-Lead :  two
  // spaces" keeps one of its two blanks, and "CLOSING-TEXT:x: y" gives "x: y". The carriage return
  // of a CRLF ending is not part of the text.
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
    // Comparing optionals tells an unset text from an empty one, so a key wrongly taken as absent
    // fails here.
    EXPECT_EQ(card.opening.lead, c.opening.lead);
    EXPECT_EQ(card.opening.particle, c.opening.particle);
    EXPECT_EQ(card.closing.lead, c.closing.lead);
    EXPECT_EQ(card.closing.particle, c.closing.particle);
  }
}

// Faults of the file's own form give only the file's line, with a column for bad UTF-8. Faults in
// a text add the key and the place within that text in brackets.
TEST(ReadCardWords, RefusesABadFileWithItsLineNumber) {
  struct Case {
    std::string file;
    std::string refusal;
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
       "words.txt line 5 (closing-text, line 2, column 7): \"€\""s + kCannotBeDrawn},
      {"opening-lead: ŁAD\nclosing-text: ЖАР\n",
       "words.txt line 2 (closing-text, line 1, column 1): the words mix Ł (code page 852) and Ж "
       "(code page 866); a card is drawn with one"},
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
    // One case has three good opening-text lines before the fourth is refused; none of them may
    // reach the card.
    EXPECT_EQ(card.opening.particle, std::nullopt);
  }
}

// The card's texts back in UTF-8, through the code page the card is drawn in.
std::string Decoded(const show::Card& card, const show::CardText& text) {
  const platform::CodePageTable* page = platform::FindCodePage(card.code_page);
  std::string utf8;
  // An unknown code page or an unset text gives a marker instead of a crash, and the comparison
  // then fails with a readable value. A text set to nothing gives an empty string instead.
  if (page == nullptr || !text) return "(no text)";
  for (const std::string& line : *text) {
    if (!utf8.empty()) utf8 += '\n';
    for (char c : line) {
      // Plain char may be signed, and then byte 0x89 would be -119; the cast keeps it at 137, its
      // place in the code page.
      platform::AppendUtf8(utf8, platform::CharacterOf(*page, static_cast<std::uint8_t>(c)));
    }
  }
  return utf8;
}

// Greetings in capitals and in mixed case, as one card: the first code page of 437, 850,
// 852, 857, 775, 866, 1125 and 737 that holds both draws them, and they come back unchanged.
TEST(CardCodePage, AGreetingIsDrawnInTheFirstCodePageThatHoldsIt) {
  // Both greetings go on one card, which has a single code page, so one letter can decide for
  // both. The French pair needs 850 for the capital Ë, though 437 has the small ë and the é of
  // Renée.
  struct Case {
    const char* language;
    const char* capitals;
    const char* mixed;
    int code_page;
  };
  const Case cases[] = {
      {"English", "MERRY CHRISTMAS", "and a Happy New Year", 437},
      {"German", "FROHE WEIHNACHTEN", "Schöne Grüße aus Köln", 437},
      {"Italian", "BUON NATALE E FELICE ANNO NUOVO", "Buone feste", 437},
      {"Dutch", "VROLIJK KERSTFEEST", "Gelukkig nieuwjaar", 437},
      {"Swedish", "GOD JUL OCH GOTT NYTT ÅR", "Gott nytt år", 437},
      {"Danish", "GLÆDELIG JUL", "Godt nytår", 437},
      {"Norwegian", "GOD JUL OG GODT NYTTÅR", "Gledelig jul", 437},
      {"Finnish", "HYVÄÄ JOULUA", "Hyvää uutta vuotta", 437},
      {"Irish", "NOLLAIG SHONA DAOIBH", "Athbhliain faoi mhaise", 437},
      {"French", "JOYEUX NOËL", "De la part de Renée", 850},
      {"Spanish", "¡FELIZ NAVIDAD Y PRÓSPERO AÑO NUEVO!", "¡Feliz Navidad!", 850},
      {"Portuguese", "FELIZ NATAL E PRÓSPERO ANO NOVO", "Boas festas", 850},
      {"Icelandic", "GLEÐILEG JÓL", "Farsælt komandi ár", 850},
      {"Estonian", "HÄID JÕULE", "Head uut aastat", 850},
      {"Polish", "WESOŁYCH ŚWIĄT", "Szczęśliwego Nowego Roku", 852},
      {"Czech", "VESELÉ VÁNOCE", "Šťastný nový rok", 852},
      {"Slovak", "VESELÉ VIANOCE", "Šťastný nový rok, Ľubo", 852},
      {"Hungarian", "BOLDOG KARÁCSONYT", "Kellemes ünnepeket, Győző", 852},
      {"Croatian", "SRETAN BOŽIĆ", "Sretna Nova godina", 852},
      {"Slovene", "VESEL BOŽIČ", "Srečno novo leto", 852},
      {"Romanian", "CRĂCIUN FERICIT", "Sărbători fericite", 852},
      {"Turkish", "MUTLU NOELLER VE İYİ YILLAR", "Mutlu yıllar, Ayşe", 857},
      {"Lithuanian", "LINKSMŲ KALĖDŲ", "Laimingų Naujųjų metų", 775},
      {"Latvian", "PRIECĪGUS ZIEMASSVĒTKUS", "Laimīgu Jauno gadu", 775},
      {"Russian", "С НОВЫМ ГОДОМ", "С Рождеством Христовым", 866},
      {"Bulgarian", "ЧЕСТИТА КОЛЕДА", "Весела Коледа", 866},
      {"Serbian", "ХРИСТОС СЕ РОДИ", "Ваистину се роди", 866},
      {"Belarusian", "З НОВЫМ ГОДАМ", "Вясёлых Каляд", 866},
      {"Ukrainian", "З РІЗДВОМ ХРИСТОВИМ", "Щасливого Нового року, Ґанно", 1125},
      {"Greek", "ΚΑΛΑ ΧΡΙΣΤΟΥΓΕΝΝΑ", "Καλά Χριστούγεννα", 737},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    show::Card card;
    // A refusal ends the whole test here, the later languages included, since decoding a text that
    // was not taken would say nothing.
    ASSERT_EQ(assets::TakeCardText({c.capitals}, "--opening-lead", card, OpeningLead), "");
    ASSERT_EQ(assets::TakeCardText({c.mixed}, "--closing-text", card, ClosingText), "");
    EXPECT_EQ(card.code_page, c.code_page);
    // Both texts are decoded only after the second is taken, through the page the card ended with,
    // so the first must still be right in that page.
    EXPECT_EQ(Decoded(card, card.opening.lead), c.capitals);
    EXPECT_EQ(Decoded(card, card.closing.particle), c.mixed);
  }
}

// What phones and word processors type, folded to what the PC has, each fold said once.
TEST(CardCodePage, TypedPunctuationIsFoldedAndSaidOnce) {
  struct Case {
    const char* typed;
    const char* written;
    // Listed in the order the characters first appear. In "‘A’ ‚B′ ’’" the mark ’ occurs three
    // times but is reported once, in second place.
    Lines said;
  };
  const Case cases[] = {
      {"LOVE FROM DAVE’S FAMILY", "LOVE FROM DAVE'S FAMILY", {"’ was written as '"}},
      {"‘A’ ‚B′ ’’",
       "'A' 'B' ''",
       {"‘ was written as '", "’ was written as '", "‚ was written as '", "′ was written as '"}},
      {"“A” „B″",
       "\"A\" \"B\"",
       {"“ was written as \"", "” was written as \"", "„ was written as \"",
        "″ was written as \""}},
      {"WAIT… 1–2—3‒4−5",
       "WAIT... 1-2-3-4-5",
       {"… was written as ...", "– was written as -", "— was written as -", "‒ was written as -",
        "− was written as -"}},
      {"A\u00A0B\u2009C\u202FD",
       "A B C D",
       {"the no-break space was written as a space", "the thin space was written as a space",
        "the narrow no-break space was written as a space"}},
      {"«JOYEUX NOËL»", "«JOYEUX NOËL»", {}},  // code page 850 has them
      {"«С НОВЫМ ГОДОМ»",
       "\"С НОВЫМ ГОДОМ\"",
       {"« was written as \"", "» was written as \""}},  // 866 has not
      {"LA MULȚI ANI, ȘTEFAN",
       "LA MULŢI ANI, ŞTEFAN",
       {"Ț was written as Ţ", "Ș was written as Ş"}},
      {"GRÜẞE", "GRÜSSE", {"ẞ was written as SS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    show::Card card;
    assets::Folds folds;
    // The last argument collects the folds and may be left out, as the other tests do.
    ASSERT_EQ(assets::TakeCardText({c.typed}, "--opening-lead", card, OpeningLead, &folds), "");
    EXPECT_EQ(Decoded(card, card.opening.lead), c.written);
    EXPECT_EQ(folds, c.said);
  }
}

// Each kind of refusal, in the words the user reads; a text already taken is part of the card.
TEST(CardCodePage, RefusalsSayWhatToType) {
  struct Case {
    Lines before;  // the card's opening lead, taken first
    Lines given;   // its opening text
    std::string refusal;
  };
  // When pages clash, the place given is that of the later character, while the earlier one may
  // come from another line or another text. Length is measured after folding but reported as
  // typed: 36 x's and "…" come to 39 characters once it is three dots, so the "…" at column 37 is
  // refused.
  const Case cases[] = {
      {{}, {"MERRY 🎄"}, "--opening-text, line 1, column 7: \"🎄\""s + kCannotBeDrawn},
      {{},
       {"WESOŁYCH ŚWIĄT", "ЖДУ"},
       "--opening-text, line 2, column 1: the words mix Ł (code page 852) and Ж (code page 866); "
       "a card is drawn with one"},
      {{"С НОВЫМ ГОДОМ"},
       {"ΚΑΛΑ"},
       "--opening-text, line 1, column 1: the words mix С (code page 866) and Κ (code page 737); "
       "a card is drawn with one"},
      {{},
       {"JOYEUX NOËL DE LA PART DE LŸSE"},
       "--opening-text, line 1, column 28: \"Ÿ\" cannot be drawn as a capital: the PC has only "
       "the small \"ÿ\"; type that instead"},
      {{},
       {std::string(36, 'x') + "…"},
       "--opening-text, line 1, column 37: \"…\" (U+2026) is past the 38 characters a line "
       "holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    show::Card card;
    // Taking an empty list would set the opening lead to an empty text instead of leaving it
    // unset, so the call is skipped.
    if (!c.before.empty()) {
      ASSERT_EQ(assets::TakeCardText(c.before, "--opening-lead", card, OpeningLead), "");
    }
    // Copied after the lead is taken, so the checks below show that the refused text changed
    // neither the lead nor the code page chosen for it. In the Greek case the card must stay in
    // 866.
    const show::Card before = card;
    EXPECT_EQ(assets::TakeCardText(c.given, "--opening-text", card, show::CardTextId::kOpeningText),
              c.refusal);
    EXPECT_EQ(card.opening.lead, before.opening.lead);
    EXPECT_EQ(card.code_page, before.code_page);
  }
}

// What the card maker writes, read back as yulecard reads it: the same card
// as the texts taken one by one.
TEST(WriteCardWords, ReadsBackToTheTextsGiven) {
  using show::CardTextId;
  struct Case {
    const char* name;
    // Texts not listed are left ungiven, and must come back unset.
    std::vector<std::pair<CardTextId, Lines>> given;
  };
  // These lines could be mistaken for the file's own syntax. "  two blanks" must keep both blanks
  // although the reader drops one after the colon, "a: b" must not be split again, and "#1" must
  // not turn into a comment.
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
      // The id's number is the text's index in the given texts, so the two orders have to agree.
      given[static_cast<std::size_t>(id)] = lines;
      ASSERT_EQ(assets::TakeCardText(lines, "--text", taken, id), "");
    }
    const std::string file = assets::WriteCardWords(given);
    // The file is empty only when nothing was given. A text given as one blank line must still
    // write its key, or it would read back as unset and bring the original's words back.
    EXPECT_EQ(file.empty(), c.given.empty());
    show::Card read;
    ASSERT_EQ(assets::ReadCardWords(file, "WORDS.TXT", read), "") << file;
    // Goes through the card's whole list of texts, not just those given, so a text the writer
    // added by mistake is caught too.
    for (const show::CardTextWords& text : show::kCardTexts) {
      EXPECT_EQ(show::TextOf(read, text.id), show::TextOf(taken, text.id)) << text.key;
    }
  }
}

}  // namespace
