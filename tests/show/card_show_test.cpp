// A card of one's own through the whole show on the virtual clock: its words
// standing at their layout when each greeting ends, its picture drawn, and the
// original's waits to the millisecond.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assets/card_words.h"
#include "golden/phase_ends.h"
#include "greeting/greeting_screen.h"
#include "show/card.h"
#include "show/show_sequence.h"
#include "support/rig.h"

namespace {

namespace fs = std::filesystem;
using greeting_test::Screen;
using Lines = std::vector<std::string>;

// The wait (counted from 1) that ends `phase` when no key ends the show.
std::size_t EndOf(std::string_view phase) {
  for (const golden::PhaseEnd& end : golden::PhaseEnds()) {
    if (end.name == phase) return end.wait_number;
  }
  return 0;
}

// The screen at the last wait of each greeting, with its final text standing.
class GreetingEnds : public testing_rig::EventLog {
 public:
  void OnWait(std::uint32_t ms) override {
    EventLog::OnWait(ms);
    if (waits.size() == EndOf("opening greeting")) opening = greeting_test::CaptureScreen();
    if (waits.size() == EndOf("closing greeting")) closing = greeting_test::CaptureScreen();
  }
  Screen opening;
  Screen closing;
};

// The particle text at its layout in the final pass's colours, in the face of `code_page`.
Screen FinalText(const show::GreetingWords& words, int code_page = 437) {
  const auto particle = greeting_test::OwnPlaces(*words.particle);
  const auto before = particle.size() + greeting_test::OwnPlaces(*words.lead).size();
  return greeting_test::DrawPlaces(particle, greeting_test::CyclingAfter(static_cast<int>(before)),
                                   code_page);
}

TEST(PlayCard, OwnWordsAndPicturePlayTheWholeShowAtTheOriginalsPace) {
  const fs::path run_dir(YULE_RUN_DIR);
  testing_rig::Rig original;
  for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
    fs::copy_file(run_dir / name, original.drive_c / "CARDS" / name);
  }
  ASSERT_EQ(original.Run(show::ShowSequence), 0);

  show::Card card;
  card.opening = {Lines{"Joyeux No\x89l"}, Lines{"GOD JUL", "OCH GOTT NYTT \x8FR"}};
  card.closing = {Lines{"\xAD"
                        "Feliz",
                        "Navidad!"},
                  Lines{"2027", "", "\x03"}};
  testing_rig::Rig rig;
  fs::copy_file(run_dir / "SVGA256.BGI", rig.drive_c / "CARDS/SVGA256.BGI");
  fs::copy_file(run_dir / "SAPIN640.BMP", rig.drive_c / "CARDS/SAPIN640.BMP");
  GreetingEnds ends;
  rig.machine->observer = &ends;
  EXPECT_EQ(rig.Run([&] { show::PlayCard(card); }), 0);

  EXPECT_EQ(ends.waits, original.log.waits);
  EXPECT_EQ(ends.TotalWaitMs(), golden::kShowMs);
  // The picture was found: no prompt, the 640×480 mode.
  EXPECT_NE(std::find(ends.events.begin(), ends.events.end(), "bios 101 ok"), ends.events.end());
  EXPECT_EQ(ends.opening, FinalText(card.opening));
  EXPECT_EQ(ends.closing, FinalText(card.closing));
}

// Cards made from words in Central European and in Cyrillic letters play the whole show
// in their code page: every particle lands home on letters of that code page's face.
TEST(PlayCard, AMadeCardInANationalCodePagePlaysInIt) {
  struct Case {
    int code_page;
    std::array<const char*, 4> texts;
  };
  const Case cases[] = {
      {852, {"WESOŁYCH ŚWIĄT", "VESELÉ VÁNOCE", "BOLDOG KARÁCSONYT", "Szczęśliwego Nowego Roku"}},
      {866, {"С НОВЫМ ГОДОМ", "С РОЖДЕСТВОМ", "ЧЕСТИТА КОЛЕДА", "Весела Коледа"}},
  };
  const fs::path run_dir(YULE_RUN_DIR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    show::Card card;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      ASSERT_EQ(assets::TakeCardText({c.texts[i]}, "--text", card, show::kCardTexts[i].id), "");
    }
    ASSERT_EQ(card.code_page, c.code_page);
    testing_rig::Rig rig;
    for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
      fs::copy_file(run_dir / name, rig.drive_c / "CARDS" / name);
    }
    GreetingEnds ends;
    rig.machine->observer = &ends;
    EXPECT_EQ(rig.Run([&] { show::PlayCard(card); }), 0);
    EXPECT_EQ(ends.TotalWaitMs(), 111'620u);
    EXPECT_EQ(ends.opening, FinalText(card.opening, c.code_page));
    EXPECT_EQ(ends.closing, FinalText(card.closing, c.code_page));
    EXPECT_NE(ends.opening, FinalText(card.opening)) << "drawn in code page 437";
  }
}

}  // namespace
