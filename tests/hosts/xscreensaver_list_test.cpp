// yulecard in a user's xscreensaver list: added last, once, every other line
// kept, taken out again; the file replaced whole with the former one kept.
#include "hosts/common/xscreensaver_list.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using hosts::xscreensaver::ChangeList;
using hosts::xscreensaver::ProgramsFromDefaults;
using hosts::xscreensaver::WithEntry;
using hosts::xscreensaver::WithoutEntry;

// An app-defaults file cut down to what matters: other resources around the list.
constexpr const char* kDefaults =
    "*timeout:\t\t0:10:00\n"
    "*programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\t\t\t\tattraction --root\t\t\t    \\n\n"
    "*pointerHysteresis:\t10\n";
constexpr const char* kEntry = "\t\t\t\tyulecard --root\t\t\t\t    \\n";

TEST(XscreensaverListTest, AddsTheShowLastOnceAndTakesItOutAgain) {
  const std::string programs = ProgramsFromDefaults(kDefaults);
  EXPECT_EQ(programs,
            "programs:\t\t\t\t\t\t\t      \\\n"
            "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
            "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
            "\t\t\t\tattraction --root\t\t\t    \\n\n");
  const std::string saved =
      "# XScreenSaver Preferences File\n"
      "timeout:\t0:05:00\n"
      "programs:\t\t\\\n"
      "  maze --root \\n\\\n"
      "- qix --root \\n\n"
      "mode:\t\trandom\n";
  struct Case {
    const char* name;
    std::string settings;
    std::string added;
  };
  const Case cases[] = {
      {"a saved list, lines after it", saved,
       "# XScreenSaver Preferences File\n"
       "timeout:\t0:05:00\n"
       "programs:\t\t\\\n"
       "  maze --root \\n\\\n"
       "- qix --root \\n\\\n" +
           std::string(kEntry) +
           "\n"
           "mode:\t\trandom\n"},
      {"a list whose last program has no \\n", "programs: \\\n  maze --root\nmode: one\n",
       "programs: \\\n  maze --root \\n\\\n" + std::string(kEntry) + "\nmode: one\n"},
      {"an empty list", "programs:\nmode: one\n",
       "programs:\\\n" + std::string(kEntry) + "\nmode: one\n"},
      {"no list: the defaults' with the show", "timeout: 0:05:00\n",
       "timeout: 0:05:00\n\n" + programs.substr(0, programs.size() - 1) + "\\\n" + kEntry + "\n"},
      {"no newline at the end", "timeout: 0:05:00",
       "timeout: 0:05:00\n\n" + programs.substr(0, programs.size() - 1) + "\\\n" + kEntry + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto added = WithEntry(c.settings, programs);
    EXPECT_TRUE(added.changed);
    EXPECT_EQ(added.text, c.added);
    // Nothing twice.
    const auto again = WithEntry(added.text, programs);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.text, added.text);
    const auto removed = WithoutEntry(added.text);
    EXPECT_TRUE(removed.changed);
    // Out again, the list is as it was but for its last program's \n.
    EXPECT_FALSE(WithoutEntry(removed.text).changed);
    EXPECT_EQ(removed.text.find("yulecard"), std::string::npos);
    if (c.settings.find("programs:") != std::string::npos &&
        c.settings.find("maze --root\n") == std::string::npos) {
      EXPECT_EQ(removed.text, c.settings);
    }
  }
  // Already there in any spelling, even switched off or by path: left alone;
  // a program whose name only begins with yulecard is another one.
  for (const char* line : {"- yulecard --root \\n",
                           "  /usr/libexec/xscreensaver/yulecard -root \\n", "GL: yulecard\\n"}) {
    SCOPED_TRACE(line);
    const std::string settings = std::string("programs: \\\n  maze --root \\n\\\n") + line + "\n";
    EXPECT_FALSE(WithEntry(settings, programs).changed);
  }
  EXPECT_TRUE(WithEntry("programs: \\\n  yulecardish --root \\n\n", programs).changed);
  // Taken out from the middle of the list, the lines after it stay joined.
  const auto middle = WithoutEntry("programs: \\\n  yulecard --root \\n\\\n  maze --root \\n\n");
  EXPECT_EQ(middle.text, "programs: \\\n  maze --root \\n\n");
}

class XscreensaverFileTest : public testing::Test {
 protected:
  XscreensaverFileTest() {
    home_ = fs::temp_directory_path() / ("yulecard-xss-" + std::to_string(std::random_device()()));
    defaults_ = home_ / "defaults" / "XScreenSaver";
    fs::create_directories(home_ / "defaults");
    std::ofstream(defaults_) << kDefaults;
  }
  ~XscreensaverFileTest() override { fs::remove_all(home_); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Change(bool add, std::string& message, std::vector<fs::path> defaults = {}) {
    if (defaults.empty()) defaults = {home_ / "nowhere" / "XScreenSaver", defaults_};
    return ChangeList(home_, defaults, add, message);
  }

  fs::path home_;
  fs::path defaults_;
};

TEST_F(XscreensaverFileTest, MadeFromTheDefaultsThenEditedWithABackup) {
  const fs::path file = home_ / ".xscreensaver";
  std::string message;
  ASSERT_TRUE(Change(true, message)) << message;
  EXPECT_EQ(message,
            "added \"yulecard --root\" to " + file.string() + "; xscreensaver reads it anew");
  const std::string made = Read(file);
  EXPECT_NE(made.find("maze --root"), std::string::npos);
  EXPECT_NE(made.find("attraction --root\t\t\t    \\n\\\n" + std::string(kEntry) + "\n"),
            std::string::npos);
  EXPECT_EQ(made.find("pointerHysteresis"), std::string::npos) << "only the list is taken";
  EXPECT_FALSE(fs::exists(home_ / ".xscreensaver.bak"));

  ASSERT_TRUE(Change(true, message)) << message;
  EXPECT_EQ(message, file.string() + " already lists yulecard: nothing to do");
  EXPECT_EQ(Read(file), made);

  // The user's own file, private, through a link: the link stays, its file
  // is edited and keeps its mode, and the former one is kept.
  const std::string own = "timeout: 0:01:00\nprograms: \\\n  qix --root \\n\nlock: True\n";
  fs::remove(file);
  std::ofstream(home_ / "settings") << own;
  chmod((home_ / "settings").c_str(), 0600);
  fs::create_symlink("settings", file);
  ASSERT_TRUE(Change(true, message)) << message;
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(Read(home_ / "settings"), "timeout: 0:01:00\nprograms: \\\n  qix --root \\n\\\n" +
                                          std::string(kEntry) + "\nlock: True\n");
  EXPECT_EQ(Read(home_ / ".xscreensaver.bak"), own);
  struct stat info {};
  ASSERT_EQ(stat((home_ / "settings").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(Change(false, message)) << message;
  EXPECT_EQ(Read(home_ / "settings"), own);
  ASSERT_TRUE(Change(false, message)) << message;
  EXPECT_EQ(message, file.string() + " does not list yulecard: nothing to take out");
  // Nothing staged is left beside it.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_)) names.insert(entry.path().filename());
  EXPECT_EQ(names,
            (std::set<std::string>{".xscreensaver", ".xscreensaver.bak", "defaults", "settings"}));
}

TEST_F(XscreensaverFileTest, RefusalsWriteNothing) {
  std::string message;
  // No defaults to start a file from.
  EXPECT_FALSE(Change(true, message, {home_ / "nowhere" / "XScreenSaver"}));
  EXPECT_EQ(message, "cannot add yulecard to " + (home_ / ".xscreensaver").string() +
                         ": xscreensaver's defaults (" + (home_ / "nowhere/XScreenSaver").string() +
                         ") are not there; is xscreensaver installed?");
  EXPECT_FALSE(fs::exists(home_ / ".xscreensaver"));
  // Nothing to take out of a missing file.
  EXPECT_TRUE(Change(false, message));
  EXPECT_FALSE(fs::exists(home_ / ".xscreensaver"));
  // A folder by that name.
  fs::create_directory(home_ / ".xscreensaver");
  EXPECT_FALSE(Change(true, message));
  EXPECT_EQ(message,
            "cannot use " + (home_ / ".xscreensaver").string() + ": it is not a regular file");
  EXPECT_TRUE(fs::is_empty(home_ / ".xscreensaver"));
}

}  // namespace
