// Which folder the show starts in, and the data folder beside the program.
#include "hosts/common/start_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks on real folders how hosts::ChooseStartPlace picks the show's folder and how
// hosts::FindDataFolder finds the data for a program's folder. The fixture lays out a tree of
// empty folders under root_ and removes it afterwards, and each test adds the driver files it
// needs. Those files hold a single x, so the choices rest on their names and places, not on a
// working driver.
class StartDirTest : public testing::Test {
 protected:
  StartDirTest() {
    root_ =
        fs::temp_directory_path() / ("yulecard-start-" + std::to_string(std::random_device()()));
    for (const char* folder : {"home", "cards", "data", "prefix/bin"}) {
      fs::create_directories(root_ / folder);
    }
    // Paths compare element by element, so any .. in the joined path is folded away before it
    // serves as an expected value.
    installed_ = (root_ / "prefix/bin" / YULE_DATA_FROM_BIN).lexically_normal();
    fs::create_directories(installed_);
  }
  ~StartDirTest() override { fs::remove_all(root_); }

  fs::path Touch(const std::string& relative) {
    std::ofstream(root_ / relative) << "x";
    return root_ / relative;
  }

  fs::path root_;
  fs::path installed_;  // the data folder as an install lays it out
};

TEST_F(StartDirTest, ChoosesTheStartFolderAndWhetherToLendTheDriver) {
  Touch("cards/svga256.bgi");
  Touch("data/SVGA256.BGI");
  const fs::path home = root_ / "home", cards = root_ / "cards", data = root_ / "data";
  struct Case {
    const char* name;
    fs::path current;
    std::optional<fs::path> named;
    std::optional<fs::path> data;
    fs::path dir;
    fs::path lent;
  };
  const Case cases[] = {
      {"a folder with the driver, in any case", cards, {}, data, cards, {}},
      {"a folder without: the data folder", home, {}, data, data, {}},
      {"no data folder: where it was started, to prompt", home, {}, {}, home, {}},
      {"--dir with its own driver", home, cards, data, cards, {}},
      {"--dir without: the data folder's driver lent", cards, home, data, home,
       data / "SVGA256.BGI"},
      {"--dir without, no data folder: nothing lent", cards, home, {}, home, {}},
      {"--dir relative and untidy", root_, fs::path("home/../cards/."), data, cards, {}},
  };
  // The working folder belongs to the whole process: it is root_ here for the relative --dir row,
  // and is put back before the fixture deletes root_.
  const fs::path was = fs::current_path();
  fs::current_path(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const hosts::StartPlace place = hosts::ChooseStartPlace(c.current, c.named, c.data);
    EXPECT_EQ(place.dir, c.dir);
    EXPECT_EQ(place.lent_driver, c.lent);
  }
  fs::current_path(was);
}

TEST_F(StartDirTest, FindsTheInstalledDataFolderBeforeTheProgramsOwn) {
  const fs::path bin = root_ / "prefix/bin";
  // The steps build on each other: no driver, then one beside the program, then one in the
  // installed folder too, which wins.
  EXPECT_EQ(hosts::FindDataFolder(bin), std::nullopt);
  Touch("prefix/bin/SVGA256.BGI");
  EXPECT_EQ(hosts::FindDataFolder(bin), bin);  // a build's run folder
  std::ofstream(installed_ / "SVGA256.BGI") << "x";
  EXPECT_EQ(hosts::FindDataFolder(bin), installed_);
  EXPECT_EQ(hosts::FindDataFolder(fs::path()), std::nullopt);
}

}  // namespace
