// The card a desktop program plays: the start folder's words file under the
// command line's texts, both composed to NFC before they are checked.
#include "hosts/common/card_for.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class CardForTest : public testing::Test {
 protected:
  CardForTest() {
    place_.dir =
        fs::temp_directory_path() / ("yulecard-card-" + std::to_string(std::random_device()()));
    fs::create_directories(place_.dir);
  }
  ~CardForTest() override { fs::remove_all(place_.dir); }

  void WriteWords(const std::string& name, const std::string& contents) {
    std::ofstream(place_.dir / name, std::ios::binary) << contents;
  }

  std::optional<show::Card> Card(std::string& error) {
    return hosts::CardFor(place_, common_, error);
  }

  hosts::StartPlace place_;
  hosts::cli::Common common_;
};

TEST_F(CardForTest, WithoutWordsItIsTheOriginalCard) {
  std::string error;
  const auto card = Card(error);
  ASSERT_TRUE(card) << error;
  EXPECT_EQ(card->opening.lead, std::nullopt);
  EXPECT_EQ(card->opening.particle, std::nullopt);
  EXPECT_EQ(card->closing.lead, std::nullopt);
  EXPECT_EQ(card->closing.particle, std::nullopt);
}

// "Noël" typed with a combining diaeresis, as some systems do, both in the file
// (found in any case of its name) and on the command line.
TEST_F(CardForTest, TheOptionsReplaceTheFilesTextsOneByOne) {
  WriteWords("Words.txt",
             "opening-lead: Joyeux Noe\xCC\x88l\nopening-text: FILE\nclosing-text: FILE\n");
  common_.card_texts[1] = Lines{"Gott Nytt A\xCC\x8Ar", "OPTION"};
  common_.card_texts[3] = Lines{""};
  std::string error;
  const auto card = Card(error);
  ASSERT_TRUE(card) << error;
  EXPECT_EQ(card->opening.lead, Lines{"Joyeux No\x89l"});
  EXPECT_EQ(card->opening.particle, (Lines{"Gott Nytt \x8Fr", "OPTION"}));
  EXPECT_EQ(card->closing.lead, std::nullopt);
  EXPECT_EQ(card->closing.particle, Lines{});
}

TEST_F(CardForTest, RefusedWordsGiveNoCardAndOneLine) {
  struct Case {
    std::string file;
    std::optional<Lines> opening_lead;
    std::string error;
  };
  const Case cases[] = {
      {"closing-lead: ok\nclosing-lead: Happy €\n",
       {},
       "WORDS.TXT line 2 (closing-lead, line 2, column 7): \"€\" cannot be drawn: the card's "
       "letters are those of a PC (Latin, Greek or Cyrillic letters, digits and punctuation)"},
      {"", Lines{"Happy €"},
       "--opening-lead, line 1, column 7: \"€\" cannot be drawn: the card's letters are those of a "
       "PC (Latin, Greek or Cyrillic letters, digits and punctuation)"},
      // The file is refused first, even when an option replaces the text.
      {"opening-lead: caf\xE9\n", Lines{"cafe"},
       "WORDS.TXT line 1, column 18: byte 0xE9 is not UTF-8 (save the file as UTF-8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    WriteWords("WORDS.TXT", c.file);
    common_.card_texts[0] = c.opening_lead;
    std::string error;
    EXPECT_EQ(Card(error), std::nullopt);
    EXPECT_EQ(error, c.error);
    fs::remove(place_.dir / "WORDS.TXT");
  }
}

TEST_F(CardForTest, AWordsFilePast64KiBIsRefused) {
  WriteWords("WORDS.TXT", std::string(hosts::kMaxWordsFileBytes + 1, '#'));
  std::string error;
  EXPECT_EQ(Card(error), std::nullopt);
  EXPECT_EQ(error, (place_.dir / "WORDS.TXT").string() +
                       " is larger than 64 KiB, far more than a card's words");
}

// A words file that is no regular file is refused in one line, never opened
// (a FIFO with no writer would hold the show before it starts).
TEST_F(CardForTest, AWordsFileThatIsNoFileIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"WORDS.TXT", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       "it is a FIFO, not a file"},
      {"words.txt", [](const fs::path& p) { fs::create_directory(p); },
       "it is a folder, not a file"},
      {"WORDS.TXT", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "it is a device, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    c.make(place_.dir / c.name);
    std::string error;
    EXPECT_EQ(Card(error), std::nullopt);
    EXPECT_EQ(error, "cannot read " + (place_.dir / c.name).string() + ": " + c.why);
    fs::remove(place_.dir / c.name);
  }
}

}  // namespace
