// A card in a link: its words and its photo there and back, within its size;
// a link of words alone; a damaged photo, which leaves the words over the fir
// tree and says why; links that give no card; and yulecard-make's --link and
// --print-link.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/card_link.h"
#include "assets/card_picture.h"
#include "assets/card_words.h"
#include "assets/sapin_painter.h"
#include "make/maker_run.h"

namespace {

using namespace maker_run;  // Scratch, RunMaker, Outcome, and fs

// A photo area with detail everywhere, as a photo has: waves of every hue.
assets::LinkPhoto Area(assets::Place place) {
  const assets::Rect area = assets::PhotoArea(place);
  assets::LinkPhoto photo{{}, place, assets::Snow::kDark};
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      photo.rgb.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 256));
      photo.rgb.push_back(static_cast<std::uint8_t>(128 + 100 * ((x / 9 + y / 5) % 2)));
      photo.rgb.push_back(static_cast<std::uint8_t>((x * y) % 251));
    }
  }
  return photo;
}

constexpr const char* kSite = "https://cards.example/yulecard/";
// Words with what a link must escape, an empty text and a blank line.
constexpr const char* kWords =
    "# yulecard card words\nopening-lead: A&B=C 100% #1 <b>\nopening-lead:\n"
    "opening-text: No\xC3\xABl\nclosing-text:\n";

TEST(CardLink, APhotoAndWordsComeBackWithinTheLinksSize) {
  for (const assets::Place place : {assets::Place::kFrame, assets::Place::kFull}) {
    SCOPED_TRACE(place == assets::Place::kFull ? "full" : "frame");
    const assets::LinkPhoto photo = Area(place);
    std::string link, error;
    assets::LinkCoding coding;
    ASSERT_TRUE(assets::MakeCardLink(kSite, kWords, &photo, link, coding, error)) << error;
    EXPECT_TRUE(link.starts_with(std::string(kSite) + "#v=2&")) << link.substr(0, 60);
    EXPECT_LE(link.size(), place == assets::Place::kFull ? assets::kMostFullLinkBytes
                                                         : assets::kMostFramedLinkBytes);
    EXPECT_GT(coding.level, 0);

    assets::LinkCard card;
    ASSERT_TRUE(assets::ReadCardLink(link, card, error)) << error;
    EXPECT_EQ(card.photo_problem, "");
    show::Card read, given;
    ASSERT_EQ(assets::ReadCardWords(card.words, "the link", read), "");
    ASSERT_EQ(assets::ReadCardWords(kWords, "WORDS.TXT", given), "");
    for (const show::CardTextWords& text : show::kCardTexts) {
      EXPECT_EQ(show::TextOf(read, text.id), show::TextOf(given, text.id)) << text.key;
    }
    // The picture is the one the decoded photo makes, the same each time.
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(
        assets::CardPictureOfArea(card.photo.rgb, {{}, place, assets::Snow::kDark}, again, error));
    EXPECT_TRUE(card.picture == again);
    ASSERT_EQ(card.photo.rgb.size(), photo.rgb.size());
  }
}

// A photo area of a few flat colours with sharp edges, as a screenshot has.
assets::LinkPhoto Blocks(assets::Place place) {
  const assets::Rect area = assets::PhotoArea(place);
  assets::LinkPhoto photo{{}, place, assets::Snow::kDark};
  constexpr std::uint8_t kColours[][3] = {
      {200, 30, 40}, {20, 120, 60}, {240, 240, 230}, {5, 5, 20}};
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const auto& c = kColours[(x / 13 + y / 7 * 3) % 4];
      photo.rgb.insert(photo.rgb.end(), c, c + 3);
    }
  }
  return photo;
}

// A photo area of smooth shades, as a sky has; the picture dithers them.
assets::LinkPhoto Shades(assets::Place place) {
  const assets::Rect area = assets::PhotoArea(place);
  assets::LinkPhoto photo{{}, place, assets::Snow::kDark};
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      photo.rgb.push_back(static_cast<std::uint8_t>(128 + 100 * std::sin(x / 17.0 + y / 29.0)));
      photo.rgb.push_back(static_cast<std::uint8_t>(128 + 90 * std::sin(y / 13.0 - x / 41.0)));
      photo.rgb.push_back(static_cast<std::uint8_t>(128 + 80 * std::cos((x + y) / 23.0)));
    }
  }
  return photo;
}

// Of the codings tried, the link is the one whose picture, as its recipient
// reads it, is nearest the photo's; and what it says of that picture is so.
TEST(CardLink, TheLinkTakesTheCodingWhosePictureIsNearestThePhotos) {
  struct Case {
    const char* name;
    assets::LinkPhoto photo;
    bool lossless;  // the coding that must win
  };
  const Case cases[] = {
      {"blocks framed", Blocks(assets::Place::kFrame), true},
      {"blocks full", Blocks(assets::Place::kFull), true},
      {"shades full", Shades(assets::Place::kFull), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const assets::Rect area = assets::PhotoArea(c.photo.place);
    std::string link, error;
    assets::LinkCoding coding;
    std::vector<assets::LinkCoding> tried;
    ASSERT_TRUE(assets::MakeCardLink(kSite, kWords, &c.photo, link, coding, error, &tried))
        << error;
    assets::LinkCard card;
    std::vector<std::uint8_t> made;
    ASSERT_TRUE(assets::ReadCardLink(link, card, error)) << error;
    ASSERT_TRUE(
        assets::CardPictureOfArea(c.photo.rgb, {{}, c.photo.place, c.photo.snow}, made, error));
    EXPECT_DOUBLE_EQ(
        assets::Psnr(assets::ShownArea(made, area), assets::ShownArea(card.picture, area)),
        coding.psnr);
    EXPECT_EQ(coding.bytes, link.size());
    EXPECT_EQ(coding.lossless, c.lossless);
    ASSERT_EQ(tried.size(), 2u);
    for (const assets::LinkCoding& other : tried) {
      EXPECT_LE(other.psnr, coding.psnr);
      EXPECT_LE(other.bytes, c.photo.place == assets::Place::kFull ? assets::kMostFullLinkBytes
                                                                   : assets::kMostFramedLinkBytes);
    }
    if (c.lossless) {
      EXPECT_GE(coding.psnr, 45) << "a picture of few colours comes back as it is";
    }
  }
}

// Words alone: a part a line, percent-encoded as the browser's
// encodeURIComponent does, a blank line a bare key, comments left out.
TEST(CardLink, WordsAloneAreALinkOfTheFirstVersion) {
  std::string link, error;
  assets::LinkCoding coding;
  ASSERT_TRUE(assets::MakeCardLink("https://x.example/",
                                   "# v=1\nopening-lead: 5 + 5\nopening-lead:\nclosing-text: "
                                   "\xC3\x80&B (it's ~*!)\n",
                                   nullptr, link, coding, error));
  EXPECT_EQ(link,
            "https://x.example/#v=1&opening-lead=5%20%2B%205&opening-lead=&closing-text="
            "%C3%80%26B%20(it's%20~*!)");
  EXPECT_EQ(coding.level, -1);
  ASSERT_TRUE(assets::MakeCardLink("https://x.example/", "", nullptr, link, coding, error));
  EXPECT_EQ(link, "https://x.example/#v=1");
}

TEST(CardLink, WhatALinkGivesOrWhyNot) {
  const assets::LinkPhoto photo = Area(assets::Place::kFrame);
  std::string framed, error;
  assets::LinkCoding coding;
  ASSERT_TRUE(assets::MakeCardLink("", "closing-lead: HI\n", &photo, framed, coding, error));
  const std::size_t at = framed.find("&photo=") + 7;
  const std::string cut = framed.substr(0, at + 400) + framed.substr(framed.find("&place="));
  std::string wrong_digit = framed;
  wrong_digit[at + 10] = '*';
  struct Case {
    std::string link;
    bool read;
    const char* error_or_problem;  // what ReadCardLink says, when it reads or not
    bool picture;
  };
  const Case cases[] = {
      {"#v=1&closing-lead=HI", true, "", false},
      {"https://x.example/#v=2&closing-lead=HI", true, "", false},
      {framed, true, "", true},
      {cut, true, "the photo in it is cut short or damaged", false},
      {wrong_digit, true, "the photo in it is cut short or damaged", false},
      {framed.substr(0, framed.find("&place=")) + "&place=full", true,
       "its photo is 232x174, not the 640x480 of its place", false},
      {"#closing-lead=HI", false, "the link has no v=", false},
      {"#v=3&closing-lead=HI", false,
       "the link is of version 3, from a newer page; this one reads versions 1 and 2", false},
      {"#v=1&closing-lead", false, "part 2 of the link has no \"=\"", false},
      {"#v=1&v=2", false, "the link gives v twice", false},
      {"#v=1&closing-lead=%E", false, "part 2 of the link is not percent-encoded", false},
      {"#v=1&closing-lead=A%0AB", false,
       "part 2 of the link breaks its line; give each line as a part", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.substr(0, 60));
    assets::LinkCard card;
    error.clear();
    ASSERT_EQ(assets::ReadCardLink(c.link, card, error), c.read) << error;
    EXPECT_EQ(c.read ? card.photo_problem : error, c.error_or_problem);
    EXPECT_EQ(!card.picture.empty(), c.picture);
    // The words stand whatever became of the photo.
    if (c.read) {
      EXPECT_NE(card.words.find("closing-lead: HI\n"), std::string::npos);
    }
  }
}

std::string Text(const fs::path& path) {
  const auto bytes = photo_files::Read(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(CardLink, TheMakerPrintsALinkAndMakesTheSamePictureFromItEachTime) {
  const Scratch scratch;
  const fs::path photo = scratch.path() / "photo.png";
  ASSERT_TRUE(photo_files::Save(photo_files::TwoHalves(800, 600, {30, 40, 120}, {200, 210, 220}),
                                photo, "png"));
  const fs::path printed = scratch.path() / "link.txt";
  Outcome made = RunMaker(
      scratch,
      "--photo " + photo.string() + " --closing-text 'SEE YOU' --print-link --site " + kSite,
      kMaker, "", printed.string());
  ASSERT_EQ(made.code, 0) << made.err;
  std::string link = Text(printed);
  ASSERT_TRUE(link.ends_with("\n"));
  link.pop_back();
  EXPECT_TRUE(link.starts_with(std::string(kSite) + "#v=2&closing-text=SEE%20YOU&photo="));
  EXPECT_NE(made.err.find("yulecard-make: the link is " + std::to_string(link.size()) + " bytes"),
            std::string::npos)
      << made.err;
  for (const char* out : {"a/", "b/"}) {
    made = RunMaker(scratch, "--link '" + link + "' -o " + (scratch.path() / out).string());
    ASSERT_EQ(made.code, 0) << made.err;
  }
  EXPECT_TRUE(photo_files::Read(scratch.path() / "a/SAPIN640.BMP") ==
              photo_files::Read(scratch.path() / "b/SAPIN640.BMP"));
  EXPECT_EQ(Text(scratch.path() / "a/WORDS.TXT"), "# yulecard card words\nclosing-text: SEE YOU\n");

  // Cut short, the photo is left out and the words play over the fir tree.
  const std::size_t photo_at = link.find("&photo="), place_at = link.find("&place=");
  const std::string cut = link.substr(0, (photo_at + place_at) / 2) + link.substr(place_at);
  made = RunMaker(scratch, "--link '" + cut + "' -o " + (scratch.path() / "cut/").string());
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(made.err.find("yulecard-make: the link's photo is left out (the photo in it is cut "
                          "short or damaged): the card has its words over the fir tree\n"),
            std::string::npos)
      << made.err;
  EXPECT_TRUE(photo_files::Read(scratch.path() / "cut/SAPIN640.BMP") == assets::PaintSapinBmp());
  EXPECT_EQ(Text(scratch.path() / "cut/WORDS.TXT"), Text(scratch.path() / "a/WORDS.TXT"));

  // Without a site's address the link is its fragment, and it says so.
  made = RunMaker(scratch, "--closing-text 'SEE YOU' --print-link", kMaker, "", printed.string());
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(Text(printed), "#v=1&closing-text=SEE%20YOU\n");
  EXPECT_NE(made.err.find("no site address is known"), std::string::npos) << made.err;

  // A link's words are checked as a words file's, named by their part.
  made = RunMaker(scratch,
                  "--link '#v=1&closing-text=%E2%82%AC' -o " + (scratch.path() / "euro/").string());
  EXPECT_EQ(made.code, 2);
  EXPECT_TRUE(made.err.starts_with("yulecard-make: --link: part 2 of the link")) << made.err;
  EXPECT_FALSE(fs::exists(scratch.path() / "euro"));
}

}  // namespace
