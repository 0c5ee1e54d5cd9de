// yulecard-make's output as a place on disk: the photo named as an output
// however spelled, a name ending in /, a card folder's two files all new or
// all old, and names as long as the file system allows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "make/maker_run.h"
#include "make/photo_files.h"

namespace {

using namespace maker_run;  // Scratch, RunMaker, Outcome, and fs

// Every entry under `root` with its bytes (a folder's mark, a link's target).
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (name == "stderr.txt") continue;
    if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name] = "folder";
    } else {
      const photo_files::Bytes bytes = photo_files::Read(entry.path());
      tree[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return tree;
}

struct Row {
  const char* name;
  const char* setup;      // shell commands in the scratch folder first
  const char* arguments;  // to the maker, run in the scratch folder
  int code;
  std::string message;         // the whole of standard error
  const char* after = "true";  // shell commands once the files are checked
};

const std::string kTry = "Try 'yulecard-make --help' for more information.\n";

// Each row: its code and message, and every file as it was, nothing left behind.
void ExpectRefused(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Scratch scratch;
    const std::string in = "cd '" + scratch.path().string() + "' && ";
    ASSERT_TRUE(photo_files::Save(photo_files::TwoHalves(80, 60, {30, 40, 120}, {200, 210, 220}),
                                  scratch.path() / "p.png", "png"));
    photo_files::Write(scratch.path() / "plain.txt", {'m', 'i', 'n', 'e'});
    ASSERT_EQ(
        std::system((in + "mkdir card && cp p.png card/SAPIN640.BMP && " + row.setup).c_str()), 0);
    const auto before = Tree(scratch.path());
    const Outcome outcome = RunMaker(scratch, row.arguments, kMaker, in);
    EXPECT_EQ(outcome.code, row.code);
    EXPECT_EQ(outcome.err, row.message);
    EXPECT_TRUE(Tree(scratch.path()) == before) << "a file changed or a temporary was left";
    EXPECT_EQ(std::system((in + row.after).c_str()), 0);
  }
}

TEST(MakeOutputPlaces, ThePhotoIsNeverAnOutput) {
  ExpectRefused({
      {"./ before its name", "true", "--photo p.png -o ./p.png", 2,
       "yulecard-make: ./p.png is the photo itself; name another file to write\n" + kTry},
      {"through a symbolic link", "ln -s p.png l.png", "--photo p.png -o l.png", 2,
       "yulecard-make: l.png is the photo itself; name another file to write\n" + kTry},
      {"a hard link", "ln p.png h.png", "--photo p.png -o h.png", 2,
       "yulecard-make: h.png is the photo itself; name another file to write\n" + kTry},
      {"the card folder's picture", "true", "--photo card/SAPIN640.BMP -o card/", 2,
       "yulecard-make: card/SAPIN640.BMP is the photo itself; name another file to write\n" + kTry},
      {"in the card folder through a link", "ln -s card lc", "--photo card/SAPIN640.BMP -o lc/", 2,
       "yulecard-make: lc/SAPIN640.BMP is the photo itself; name another file to write\n" + kTry},
      {"the card folder's words", "cp p.png card/WORDS.TXT",
       "--photo card/WORDS.TXT --opening-lead HI -o card", 2,
       "yulecard-make: card/WORDS.TXT is the photo itself; name another file to write\n" + kTry},
  });
}

TEST(MakeOutputPlaces, ANameEndingInASlashIsAFolder) {
  ExpectRefused({
      {"a card folder over a file", "true", "-o plain.txt/", 1,
       "yulecard-make: cannot write plain.txt/: it is a file, not a folder\n"},
      {"over a .html file", "echo page >card.html", "-o card.html/", 1,
       "yulecard-make: cannot write card.html/: it is a file, not a folder\n"},
      {"a page in a file", "true", "-o plain.txt/x.html", 1,
       "yulecard-make: cannot write plain.txt/x.html: Not a directory\n"},
      {"a still in a file", "true", "-o plain.txt/x.png", 1,
       "yulecard-make: cannot write plain.txt/x.png: Not a directory\n"},
  });
}

// The picture and the words go in together or not at all: the words' place
// taken by a folder, or an old words file that may not be replaced.
TEST(MakeOutputPlaces, ACardFolderIsAllNewOrAllOld) {
  const bool immutable =
      std::system(
          "f=$(mktemp) && chattr +i \"$f\" 2>/dev/null && chattr -i \"$f\"; r=$?; "
          "rm -f \"$f\"; exit $r") == 0;
  std::vector<Row> rows = {
      {"the words' place a folder", "mkdir card/WORDS.TXT && echo x >card/WORDS.TXT/x",
       "--opening-lead HI -o card/", 1,
       "yulecard-make: cannot write card/WORDS.TXT: it is a folder\n"},
  };
  if (immutable) {
    rows.push_back({"old words that may not be replaced",
                    "echo 'opening-lead: OLD' >card/WORDS.TXT && chattr +i card/WORDS.TXT",
                    "--opening-lead HI -o card/", 1,
                    "yulecard-make: cannot write card/WORDS.TXT: Operation not permitted\n",
                    "chattr -i card/WORDS.TXT"});
  } else {
    std::printf("[ SKIPPED  ] an immutable words file: no chattr +i here\n");
  }
  ExpectRefused(rows);
}

// Names of 248 and 255 bytes, the most a name may have, for a card folder
// and a still: each is made, and nothing else is left beside it.
TEST(MakeOutputPlaces, NamesAsLongAsTheFileSystemAllows) {
  const Scratch scratch;
  for (const std::size_t length : {248u, 255u}) {
    for (const std::string ext : {"/", ".png"}) {
      SCOPED_TRACE(std::to_string(length) + ext);
      const std::string name = std::string(length - (ext == "/" ? 0 : ext.size()), 'n') + ext;
      const auto before = Tree(scratch.path());
      const Outcome outcome = RunMaker(scratch, "-o " + (scratch.path() / name).string());
      EXPECT_EQ(outcome.code, 0) << outcome.err;
      const std::string made = ext == "/" ? name.substr(0, name.size() - 1) : name;
      auto after = Tree(scratch.path());
      for (auto it = after.begin(); it != after.end();) {
        it = it->first.rfind(made, 0) == 0 ? after.erase(it) : std::next(it);
      }
      EXPECT_TRUE(after == before) << "a temporary was left";
      EXPECT_TRUE(fs::exists(scratch.path() / made));
      fs::remove_all(scratch.path() / made);
    }
  }
}

}  // namespace
