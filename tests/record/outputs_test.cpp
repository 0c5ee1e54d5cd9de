// The recorder's outputs as places on disk: two names for one file, a name
// ending in /, what is checked before the show plays, frames into a mount
// point, names as long as the file system allows, and the doubtful cases
// (links, another user's file, a show that ended in an error). The staged
// writer's own cases are in tests/hosts/staged_output_test.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "record/recorder_run.h"

namespace {

using namespace recorder_run;  // Outcome, Slurp, RecorderProgram, Which, Escaped

// Every entry under a folder with what it holds: a file's bytes, a link's
// target, a folder's mark; temporaries left behind show as entries too.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = fs::relative(path, root).string();
    if (name.rfind("bin", 0) == 0 || name == "stderr.txt") continue;
    if (fs::is_symlink(path)) {
      tree[name] = "-> " + fs::read_symlink(path).string();
    } else if (fs::is_directory(path)) {
      tree[name] = "folder";
    } else {
      tree[name] = Slurp(path);
    }
  }
  return tree;
}

// The names whose entries differ between two trees, for a short failure message.
std::string Changed(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string names;
  for (const auto& [name, held] : before) {
    if (!after.count(name))
      names += " -" + name;
    else if (after.at(name) != held)
      names += " ~" + name;
  }
  for (const auto& [name, held] : after) {
    if (!before.count(name)) names += " +" + name;
  }
  return names;
}

// What a row is run as, inside the scratch folder so that names are relative to it.
enum class As { kItself, kNobody, kOwnMount };

struct Row {
  const char* name;
  const char* setup;              // shell commands in the scratch folder first
  std::vector<std::string> args;  // "@" stands for the scratch folder
  int code;
  const char* message;  // the whole of standard error, "@" the scratch folder
  As as = As::kItself;
};

class RecorderOutputs : public RecorderProgram {
 protected:
  // The row's setup done and the program run in the scratch folder, as `as`;
  // nullopt when that cannot be done here.
  std::optional<Outcome> RunRow(const Row& row) {
    if (std::system(("cd '" + dir_.string() + "' && " + row.setup).c_str()) != 0) {
      ADD_FAILURE() << "setup failed: " << row.setup;
      return std::nullopt;
    }
    std::vector<std::string> by;
    if (row.as == As::kNobody) {
      const std::string setpriv = Which("setpriv");
      if (geteuid() != 0 || setpriv.empty()) return std::nullopt;
      by = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    if (row.as == As::kOwnMount) {
      const std::string unshare = Which("unshare");
      if (unshare.empty() || std::system((unshare + " -m true 2>/dev/null").c_str()) != 0) {
        return std::nullopt;
      }
      by = {unshare,
            "-m",
            "sh",
            "-c",
            "cd \"$0\" && mount -t tmpfs -o size=1m tmpfs mnt || exit 98; "
            "echo old >mnt/frame-000999.png; echo mine >mnt/notes.txt; "
            "\"$@\"; code=$?; ls -A mnt >mnt.txt; exit $code",
            dir_.string()};
    }
    by.insert(by.end(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir_.string()});
    std::vector<std::string> args;
    for (std::string arg : row.args) {
      for (auto at = arg.find('@'); at != std::string::npos; at = arg.find('@')) {
        arg.replace(at, 1, dir_.string());
      }
      args.push_back(arg);
    }
    return Record(args, by);
  }

  std::string Pattern(const std::string& text) const {
    std::string pattern = Escaped(text);
    for (auto at = pattern.find('@'); at != std::string::npos; at = pattern.find('@', at + 1)) {
      pattern.replace(at, 1, Escaped(dir_.string()));
    }
    return pattern;
  }

  // Each row refused before anything plays: its code and one line, and every
  // file as it was, with nothing left behind.
  void ExpectRefused(const std::vector<Row>& rows) {
    std::vector<std::string> not_here;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      fs::remove_all(dir_ / "w");
      fs::create_directory(dir_ / "w");
      const fs::path keep = dir_;
      dir_ = keep / "w";
      for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
        fs::copy_file(keep / name, dir_ / name);
      }
      // Every run has a file of the user's and an earlier recording around.
      std::ofstream(dir_ / "a.gif") << "the user's a.gif";
      std::ofstream(dir_ / "plain.txt") << "the user's plain.txt";
      fs::create_directory(dir_ / "f");
      std::ofstream(dir_ / "f" / "frame-000001.png") << "old frame 1";
      std::ofstream(dir_ / "f" / "notes.txt") << "the user's notes";
      std::optional<Outcome> run;
      std::map<std::string, std::string> before;
      if (std::system(("cd '" + dir_.string() + "' && " + row.setup).c_str()) == 0) {
        before = Tree(dir_);
        const Row again = {row.name, "true", row.args, row.code, row.message, row.as};
        run = RunRow(again);
      } else {
        ADD_FAILURE() << "setup failed";
      }
      if (run) {
        EXPECT_EQ(run->code, row.code) << run->err;
        EXPECT_TRUE(std::regex_match(run->err, std::regex(Pattern(row.message))))
            << run->err << "\nnot\n"
            << row.message;
        EXPECT_EQ(Changed(before, Tree(dir_)), "");
      } else {
        not_here.emplace_back(row.name);
      }
      dir_ = keep;
    }
    if (!not_here.empty()) {
      std::string names;
      for (const std::string& name : not_here) names += "\n  " + name;
      std::printf("[ SKIPPED  ] rows that need root with setpriv, or unshare:%s\n", names.c_str());
    }
  }
};

TEST_F(RecorderOutputs, TwoNamesForOneFileAreRefusedBeforeAnythingPlays) {
  ExpectRefused({
      {"./ and the bare name",
       "true",
       {"-o", "a.gif", "--trace", "./a.gif"},
       1,
       "yulecard-record: cannot write ./a.gif: it is a.gif, named as another output\n"},
      {"a folder and .. between",
       "mkdir sub",
       {"-o", "a.gif", "--trace", "sub/../a.gif"},
       1,
       "yulecard-record: cannot write sub/../a.gif: it is a.gif, named as another output\n"},
      {"relative and absolute, a file not made yet",
       "true",
       {"--snapshot", "10=@/s.png", "--trace", "s.png"},
       1,
       "yulecard-record: cannot write s.png: it is @/s.png, named as another output\n"},
      {"two snapshots",
       "true",
       {"--snapshot", "10=s.png", "--snapshot", "20=./s.png"},
       1,
       "yulecard-record: cannot write ./s.png: it is s.png, named as another output\n"},
      {"through a symbolic link",
       "ln -s a.gif l.gif",
       {"-o", "a.gif", "--trace", "l.gif"},
       1,
       "yulecard-record: cannot write l.gif: it is a.gif, named as another output\n"},
      {"through a dangling link to a file not made yet",
       "ln -s new.gif dl.gif",
       {"-o", "new.gif", "--trace", "dl.gif"},
       1,
       "yulecard-record: cannot write dl.gif: it is new.gif, named as another output\n"},
      {"a hard link",
       "ln a.gif h.gif",
       {"-o", "a.gif", "--trace", "h.gif"},
       1,
       "yulecard-record: cannot write h.gif: it is a.gif, named as another output\n"},
      {"a frame in the frames folder",
       "true",
       {"-o", "f/", "--snapshot", "10=f/frame-000001.png"},
       1,
       "yulecard-record: cannot write f/frame-000001.png: it is a frame of f/, named as another "
       "output\n"},
      {"a frame not made yet, through a link to the folder",
       "ln -s f lf",
       {"-o", "lf/", "--trace", "f/frame-000002.png"},
       1,
       "yulecard-record: cannot write f/frame-000002.png: it is a frame of lf/, named as another "
       "output\n"},
      {"a new folder and a file of its name",
       "true",
       {"-o", "nf/", "--trace", "nf"},
       1,
       "yulecard-record: cannot write nf: it is nf/, named as another output\n"},
  });
}

TEST_F(RecorderOutputs, ANameEndingInASlashIsAFolder) {
  ExpectRefused({
      {"a trace over a file",
       "echo mine >notes",
       {"--trace", "notes/"},
       1,
       "yulecard-record: cannot write notes/: a file is meant, and the name ends in /\n"},
      {"a trace, no file yet",
       "true",
       {"--trace", "nodir/"},
       1,
       "yulecard-record: cannot write nodir/: a file is meant, and the name ends in /\n"},
      {"a snapshot",
       "true",
       {"--snapshot", "1000=newdir/"},
       1,
       "yulecard-record: cannot write newdir/: a file is meant, and the name ends in /\n"},
      {"frames into a file",
       "true",
       {"-o", "plain.txt/"},
       1,
       "yulecard-record: cannot write plain.txt/: it is a file, not a folder\n"},
      {"frames into a .gif file",
       "true",
       {"-o", "a.gif/"},
       1,
       "yulecard-record: cannot write a.gif/: it is a file, not a folder\n"},
      {"a file in a file",
       "true",
       {"-o", "plain.txt/x.gif"},
       1,
       "yulecard-record: cannot write plain.txt/x.gif: Not a directory\n"},
  });
}

TEST_F(RecorderOutputs, WhatWouldFailAtTheEndIsRefusedAtTheStart) {
  ExpectRefused({
      {"a GIF over another's file in a sticky folder",
       "mkdir -m 1777 st && echo root >st/k.gif && chmod 666 st/k.gif",
       {"-o", "st/k.gif", "--until", "100000"},
       1,
       "yulecard-record: cannot write st/k.gif: it is another user's, in a sticky folder\n",
       As::kNobody},
      {"a snapshot and a trace there",
       "mkdir -m 1777 st && echo root >st/t && chmod 666 st/t",
       {"--snapshot", "10=st/new.png", "--trace", "st/t"},
       1,
       "yulecard-record: cannot write st/t: it is another user's, in a sticky folder\n",
       As::kNobody},
      {"frames over another's in a sticky folder",
       "mkdir -m 1777 sf && echo root >sf/frame-000002.png",
       {"-o", "sf/", "--until", "100"},
       1,
       "yulecard-record: cannot write sf/frame-000002.png: it is another user's, in a sticky "
       "folder\n",
       As::kNobody},
      {"a folder where a file is meant",
       "mkdir d",
       {"--trace", "d", "--until", "100000"},
       1,
       "yulecard-record: cannot write d: it is a folder\n"},
      {"a snapshot into a missing folder",
       "true",
       {"--snapshot", "10=no/s.png"},
       1,
       "yulecard-record: cannot write no/s.png: No such file or directory\n"},
      {"a snapshot not a PNG",
       "true",
       {"--snapshot", "10=s.gif"},
       2,
       "yulecard-record: cannot tell what to write to s.gif: a snapshot is a .png file\n"},
      {"--dir naming a file",
       "true",
       {"--dir", "plain.txt", "-o", "a.gif"},
       2,
       "yulecard-record: not a folder: plain.txt\n"
       "Try 'yulecard-record --help' for more information.\n"},
  });
}

// A mount point takes its frames from a temporary on its own file system,
// and keeps its other files.
TEST_F(RecorderOutputs, FramesIntoAMountPoint) {
  fs::create_directory(dir_ / "mnt");
  const Row row = {"", "true", {"-o", "mnt/", "--until", "100"}, 0, "", As::kOwnMount};
  const std::optional<Outcome> run = RunRow(row);
  if (!run) GTEST_SKIP() << "no mount namespace here (unshare -m)";
  EXPECT_EQ(run->code, 0) << run->err;
  EXPECT_EQ(run->err, "yulecard-record: mnt/, 0.1 s of show, 5 frames\n");
  EXPECT_EQ(Slurp(dir_ / "mnt.txt"),
            "frame-000001.png\nframe-000002.png\nframe-000003.png\nframe-000004.png\n"
            "frame-000005.png\nnotes.txt\n");
}

// Names of 248 and 255 bytes, the most a name may have: each kind of file
// works, and nothing else is left beside it.
TEST_F(RecorderOutputs, NamesAsLongAsTheFileSystemAllows) {
  for (const std::size_t length : {248u, 255u}) {
    for (const std::string ext : {".gif", ".png", ".txt", "/"}) {
      SCOPED_TRACE(std::to_string(length) + ext);
      const std::size_t stem = length - (ext == "/" ? 0 : ext.size());
      const std::string name = std::string(stem, 'n') + ext;
      std::vector<std::string> args = {"--until", "100"};
      if (ext == ".gif" || ext == "/") args.insert(args.end(), {"-o", (dir_ / name).string()});
      if (ext == ".png") args.push_back("--snapshot=50=" + (dir_ / name).string());
      if (ext == ".txt") args.push_back("--trace=" + (dir_ / name).string());
      const auto before = Entries();
      const Outcome run = Record(args);
      EXPECT_EQ(run.code, 0) << run.err;
      auto after = Entries();
      const std::string made = ext == "/" ? name.substr(0, name.size() - 1) : name;
      EXPECT_EQ(after.erase(made), 1u);
      EXPECT_EQ(after, before);
      fs::remove_all(dir_ / made);
    }
  }
}

TEST_F(RecorderOutputs, WhatASuccessSays) {
  const Outcome one = Record({"-o", (dir_ / "f/").string(), "--until", "0"});
  EXPECT_EQ(one.err, "yulecard-record: " + (dir_ / "f/").string() + ", 0.0 s of show, 1 frame\n");
  const Outcome none = Record({"--until", "100"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.err,
            "yulecard-record: played the show on the virtual clock; nothing recorded: give -o "
            "FILE\n");
}

// The doubtful cases, as decided: a link is written through, live or
// dangling; a hard link's other name keeps the old bytes; another user's file
// keeps its owner and mode under root; a show that ended in an error is still
// what the show did, and its recording replaces the file.
TEST_F(RecorderOutputs, LinksOwnersAndAShowEndedInAnError) {
  const std::string gif_start = "GIF89a";
  auto is_gif = [&](const fs::path& path) { return Slurp(path).rfind(gif_start, 0) == 0; };
  std::ofstream(dir_ / "a.gif") << "old";
  fs::create_hard_link(dir_ / "a.gif", dir_ / "h.gif");
  fs::create_symlink("target.gif", dir_ / "dl.gif");
  fs::create_symlink("no/t.gif", dir_ / "dl2.gif");

  Outcome run = Record({"-o", (dir_ / "dl.gif").string(), "--until", "100"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "dl.gif"));
  EXPECT_TRUE(is_gif(dir_ / "target.gif"));

  run = Record({"-o", (dir_ / "dl2.gif").string(), "--until", "100"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "yulecard-record: cannot write " + (dir_ / "dl2.gif").string() +
                         ": No such file or directory\n");
  EXPECT_EQ(fs::read_symlink(dir_ / "dl2.gif"), "no/t.gif");

  run = Record({"-o", (dir_ / "a.gif").string(), "--until", "100"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(is_gif(dir_ / "a.gif"));
  EXPECT_EQ(Slurp(dir_ / "h.gif"), "old");

  if (geteuid() == 0) {
    std::ofstream(dir_ / "theirs.gif") << "theirs";
    ASSERT_EQ(chown((dir_ / "theirs.gif").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((dir_ / "theirs.gif").c_str(), 0640), 0);
    run = Record({"-o", (dir_ / "theirs.gif").string(), "--until", "100"});
    EXPECT_EQ(run.code, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(stat((dir_ / "theirs.gif").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(is_gif(dir_ / "theirs.gif"));
  } else {
    std::printf("[ SKIPPED  ] another user's file: needs root\n");
  }

  // A damaged driver file: the show says so and ends with 1, as it did on a PC.
  fs::create_directory(dir_ / "bad");
  std::ofstream(dir_ / "bad" / "SVGA256.BGI") << "not a driver";
  fs::copy_file(dir_ / "SAPIN640.BMP", dir_ / "bad" / "SAPIN640.BMP");
  run = Record({"--dir", (dir_ / "bad").string(), "-o", (dir_ / "a.gif").string()});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_TRUE(is_gif(dir_ / "a.gif"));
  EXPECT_NE(run.err.find("yulecard-record: " + (dir_ / "a.gif").string() + ", "), std::string::npos)
      << run.err;
  for (const std::string& name : Entries()) EXPECT_NE(name[0], '.') << name;
}

// --dir LINK/.. is taken as the words read, as a shell's cd takes it: the
// folder LINK is in, not the one above where it points (whose driver file
// here is damaged, so that the show would end with 1 there).
TEST_F(RecorderOutputs, ADirThroughALinkAndDotDotIsTakenAsWritten) {
  fs::create_directories(dir_ / "deep" / "inner");
  std::ofstream(dir_ / "deep" / "SVGA256.BGI") << "not a driver";
  fs::create_symlink(dir_ / "deep" / "inner", dir_ / "lnk");
  const Outcome run = Record({"--dir", (dir_ / "lnk/..").string(), "--until", "3000"});
  EXPECT_EQ(run.code, 0) << run.err;
}

}  // namespace

namespace {

// A full file system under an output the user had: the message names the
// output, never its temporary, with the reason and no library's own line;
// the old file is as it was and nothing is left beside it.
TEST_F(RecorderOutputs, AFullFileSystemNamesTheUsersOutput) {
  const std::string unshare = Which("unshare");
  if (unshare.empty() || std::system((unshare + " -m true 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no mount namespace here (unshare -m)";
  }
  fs::create_directory(dir_ / "mnt");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-o", "mnt/old.gif", "--until", "8000"},
       "yulecard-record: cannot write mnt/old.gif: No space left on device\n"},
      {{"--trace", "mnt/old.gif", "--until", "100000"},
       "yulecard-record: cannot write mnt/old.gif: No space left on device\n"},
      {{"--snapshot-canvas", "--scale=2", "--snapshot", "5780=mnt/old.png", "--until", "6000"},
       "yulecard-record: cannot write mnt/old.png: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome run =
        Record(c.args, {unshare, "-m", "sh", "-c",
                        "cd \"$0\" && mount -t tmpfs -o size=64k tmpfs mnt || exit 98; "
                        "echo old >mnt/old.gif; echo old >mnt/old.png; \"$@\"; code=$?; "
                        "[ \"$(cat mnt/old.gif mnt/old.png)\" = \"$(printf 'old\\nold')\" ] && "
                        "[ \"$(ls -A mnt | tr '\\n' ' ')\" = 'old.gif old.png ' ] || exit 99; "
                        "exit $code",
                        dir_.string()});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err, c.message);
  }
}

}  // namespace

// A run's temporary is held under a lock for its life: a later run on the same
// output removes the one a killed run left.
TEST_F(RecorderOutputs, TemporariesAKilledRunLeftAreRemovedByTheNext) {
  // A real one: the run blocks on a trace nobody reads and is killed.
  const std::string recorder = std::string(YULE_RUN_DIR) + "/yulecard-record";
  const std::string killed =
      "cd '" + dir_.string() + "' && mkfifo t.fifo && exec 3<>t.fifo && { '" + recorder +
      "' --dir . -o k.gif --trace t.fifo 2>/dev/null & pid=$!; i=0; "
      "until ls -A | grep -q '^\\.k\\.gif\\.......$'; do i=$((i+1)); [ $i -lt 6000 ] || break; "
      "sleep 0.01; done; kill -KILL $pid; wait $pid 2>/dev/null; rm t.fifo; } 2>/dev/null";
  ASSERT_EQ(std::system(killed.c_str()), 0);
  std::set<std::string> left;
  for (const std::string& name : Entries()) {
    if (name.rfind(".k.gif.", 0) == 0) left.insert(name);
  }
  ASSERT_EQ(left.size(), 1u) << "the killed run's temporary";

  // Which other names are taken for leftovers is the staged writer's test's.
  const auto before = Tree(dir_);
  const Outcome run = Record({"-o", (dir_ / "k.gif").string(), "--until", "100"});
  EXPECT_EQ(run.code, 0) << run.err;
  auto after = Tree(dir_);
  EXPECT_EQ(after.erase("k.gif"), 1u);
  auto expected = before;
  for (const std::string& name : left) expected.erase(name);
  EXPECT_EQ(Changed(expected, after), "");
}
