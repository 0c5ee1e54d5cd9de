// The staged writer on its own: a link is written through, a FIFO directly
// (or refused with no reader), a killed run's temporaries go and nothing else,
// a folder whose swap fails is swapped back, another user's file in a sticky
// folder is refused before anything is written, and a full file system leaves
// the old file and no temporary.
#include "hosts/common/staged_output.h"

#include "assets/write_whole_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hosts::StagedOutput;
using Shape = StagedOutput::Shape;

constexpr const char* kProgram = "staging-test";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Every entry under `root` with what it holds, temporaries too.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    tree[name] = entry.is_symlink()     ? "-> " + fs::read_symlink(entry.path()).string()
                 : entry.is_directory() ? "folder"
                                        : Slurp(entry.path());
  }
  return tree;
}

// What `body` gives, run in a child process (to change user or mounts there);
// "skipped" when `body` cannot be run here.
std::string InChild(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const std::string said = body();
    [[maybe_unused]] const ssize_t n = write(pipe_fds[1], said.data(), said.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return said;
}

class StagedOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "staging-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
    // Another user may enter it, for the sticky folder's rows.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  }
  void TearDown() override {
    std::system(("chattr -i '" + dir_.string() + "'/f/* 2>/dev/null").c_str());
    fs::remove_all(dir_);
  }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }

  // A write of `text` to `name` through Prepare and Commit; the message, or "".
  std::string Write(const std::string& name, const std::string& text) {
    std::string error;
    if (!hosts::WriteStagedFile(kProgram, At(name), Bytes(text), error)) return error;
    return "";
  }

  fs::path dir_;
};

TEST_F(StagedOutputTest, ALinkIsWrittenThroughAndAHardLinksOtherNameKeepsTheOldBytes) {
  std::ofstream(dir_ / "a.txt") << "old";
  fs::create_hard_link(dir_ / "a.txt", dir_ / "h.txt");
  fs::create_symlink("target.txt", dir_ / "dl.txt");
  fs::create_symlink("no/t.txt", dir_ / "dl2.txt");
  fs::create_symlink("a.txt", dir_ / "l.txt");

  EXPECT_EQ(Write("dl.txt", "through a dangling link"), "");
  EXPECT_EQ(Slurp(dir_ / "target.txt"), "through a dangling link");
  EXPECT_EQ(Write("dl2.txt", "x"), "cannot write " + At("dl2.txt") + ": No such file or directory");
  EXPECT_EQ(Write("l.txt", "new"), "");
  EXPECT_EQ(Slurp(dir_ / "a.txt"), "new");
  EXPECT_EQ(Slurp(dir_ / "h.txt"), "old");
  const std::map<std::string, std::string> expected = {
      {"a.txt", "new"},           {"h.txt", "old"},
      {"l.txt", "-> a.txt"},      {"dl.txt", "-> target.txt"},
      {"dl2.txt", "-> no/t.txt"}, {"target.txt", "through a dangling link"}};
  EXPECT_EQ(Tree(dir_), expected) << "the links stay links, and no temporary is left";
}

TEST_F(StagedOutputTest, AFifoIsWrittenDirectlyAndOneNobodyReadsIsRefused) {
  ASSERT_EQ(mkfifo(At("p").c_str(), 0600), 0);
  EXPECT_EQ(Write("p", "x"), "cannot write " + At("p") + ": nothing reads that FIFO");

  const int reader = open(At("p").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  StagedOutput out(kProgram);
  std::string error;
  ASSERT_TRUE(out.Prepare(At("p"), Shape::kFile, error)) << error;
  EXPECT_TRUE(out.direct());
  EXPECT_EQ(out.path(), At("p"));
  // Its scratch files go to the temporary folder, named after the program.
  StagedOutput scratch(kProgram);
  ASSERT_TRUE(scratch.PrepareScratch(out, "part0", error)) << error;
  EXPECT_EQ(fs::path(scratch.path()).parent_path(), fs::temp_directory_path());
  EXPECT_EQ(fs::path(scratch.path()).filename().string().rfind(".staging-test.p.part0.", 0), 0u)
      << scratch.path();
  scratch.Discard();
  EXPECT_FALSE(fs::exists(scratch.path()));
  int failure = 0;
  EXPECT_TRUE(assets::WriteBytes(out.path(), Bytes("through"), failure));
  EXPECT_TRUE(out.Commit(error)) << error;
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  close(reader);
}

// Only a regular file named as a temporary of k.gif, and held by no run, is
// a leftover of a killed run.
TEST_F(StagedOutputTest, TemporariesAKilledRunLeftAreRemovedAndNothingElse) {
  std::ofstream(dir_ / ".k.gif.Left01") << "left by a killed run";
  std::ofstream(dir_ / ".k.gif.Held02") << "a running run's";
  const int held = open((dir_ / ".k.gif.Held02").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::ofstream(dir_ / ".k.gif.notes") << "the user's, of another shape";
  std::ofstream(dir_ / ".other.gif.Left03") << "another output's";
  std::ofstream(dir_ / "mine.txt") << "the user's";
  fs::create_symlink("mine.txt", dir_ / ".k.gif.Link04");
  fs::create_directory(dir_ / ".k.gif.Dir005");
  auto expected = Tree(dir_);
  expected.erase(".k.gif.Left01");
  expected["k.gif"] = "new";

  EXPECT_EQ(Write("k.gif", "new"), "");
  close(held);
  EXPECT_EQ(Tree(dir_), expected);
}

// A frame that cannot be put in place after others were: the ones swapped in
// are swapped back, and the folder is as it was.
TEST_F(StagedOutputTest, AFolderWhoseSwapFailsIsSwappedBack) {
  const bool immutable =
      std::system(("cd '" + dir_.string() + "' && touch probe && chattr +i probe 2>/dev/null && " +
                   "chattr -i probe && rm probe")
                      .c_str()) == 0;
  struct Case {
    const char* name;
    const char* setup;
    const char* reason;
  } cases[] = {
      {"a frame's name taken by a folder",
       "mkdir f/frame-000030.png && echo x >f/frame-000030.png/x",
       "frame-000030.png: it is a folder"},
      {"a frame that may not be replaced", "chattr +i f/frame-000040.png",
       "frame-000040.png: Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.setup).find("chattr") != std::string::npos && !immutable) {
      std::printf("[ SKIPPED  ] %s: no chattr +i here\n", c.name);
      continue;
    }
    fs::remove_all(dir_ / "f");
    fs::create_directory(dir_ / "f");
    for (int i = 1; i <= 80; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06d.png", i);
      if (i != 30) std::ofstream(dir_ / "f" / name) << "old " << i;
    }
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + c.setup).c_str()), 0);
    const auto before = Tree(dir_);
    StagedOutput out(kProgram);
    std::string error;
    ASSERT_TRUE(out.Prepare(At("f/"), Shape::kFolder, error)) << error;
    // The temporary is inside the folder, named after the program.
    EXPECT_EQ(fs::path(out.path()).filename().string().rfind(".staging-test-", 0), 0u);
    for (int i = 1; i <= 50; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06d.png", i);
      std::ofstream(fs::path(out.path()) / name) << "new " << i;
    }
    EXPECT_FALSE(out.Commit(error));
    EXPECT_EQ(error, "cannot write " + At("f/") + c.reason);
    std::system(("chattr -i '" + At("f/frame-000040.png") + "' 2>/dev/null").c_str());
    EXPECT_EQ(Tree(dir_), before);
  }
}

// The rename at the end would fail: refused at Prepare, with nothing made.
TEST_F(StagedOutputTest, AnotherUsersFileInAStickyFolderIsRefusedAtTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
  for (const char* folder : {"st", "sf"}) {
    fs::create_directory(dir_ / folder);
    ASSERT_EQ(chmod(At(folder).c_str(), 01777), 0);
  }
  std::ofstream(dir_ / "st" / "k.gif") << "root's";
  std::ofstream(dir_ / "sf" / "frame-000002.png") << "root's";
  ASSERT_EQ(chmod(At("st/k.gif").c_str(), 0666), 0);
  const auto before = Tree(dir_);
  struct Case {
    const char* name;
    Shape shape;
    std::string message;
  } cases[] = {
      {"st/k.gif", Shape::kFile, "cannot write " + At("st/k.gif")},
      {"sf/", Shape::kFolder, "cannot write " + At("sf/") + "frame-000002.png"},
  };
  for (const Case& c : cases) {
    const std::string said = InChild([&] {
      if (setgid(65534) != 0 || setuid(65534) != 0) return std::string("skipped");
      StagedOutput out(kProgram);
      std::string error;
      return out.Prepare(At(c.name), c.shape, error) ? std::string("prepared") : error;
    });
    EXPECT_EQ(said, c.message + ": it is another user's, in a sticky folder") << c.name;
  }
  EXPECT_EQ(Tree(dir_), before);
}

// The message names the output, never its temporary; the old file is as it
// was and nothing is left beside it.
TEST_F(StagedOutputTest, AFullFileSystemLeavesTheOldFile) {
  fs::create_directory(dir_ / "mnt");
  const std::string said = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", At("mnt").c_str(), "tmpfs", 0, "size=64k") != 0) {
      return std::string("skipped");
    }
    std::ofstream(dir_ / "mnt" / "old.gif") << "old";
    const std::string error = Write("mnt/old.gif", std::string(256 * 1024, 'x'));
    std::string left;
    for (const auto& entry : fs::directory_iterator(dir_ / "mnt")) {
      left += entry.path().filename().string() + "=" + Slurp(entry.path()) + " ";
    }
    return error + " | " + left;
  });
  if (said == "skipped") GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(said, "cannot write " + At("mnt/old.gif") + ": No space left on device | old.gif=old ");
}

}  // namespace
