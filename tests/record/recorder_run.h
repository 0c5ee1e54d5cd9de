// The recorder program run from the tests as a user runs it: a scratch folder
// with the show's files, stand-in ffmpegs, and what the program is run under.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace recorder_run {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string err;
};

// A copy of the recorder that any user may run, for the rows run as another
// user: the build folder may lie in a home only its owner may enter (/root on
// a fresh machine). Made once, in the temporary folder, and removed at exit.
class RecorderCopy {
 public:
  RecorderCopy() {
    folder_ = fs::temp_directory_path() / ("yulecard-record-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(fs::path(YULE_RUN_DIR) / "yulecard-record", folder_ / "yulecard-record",
                  fs::copy_options::overwrite_existing);
  }
  ~RecorderCopy() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string path() const { return (folder_ / "yulecard-record").string(); }

 private:
  fs::path folder_;
};

// The recorder to run under `run_by`: the build's own, or under setpriv the copy.
inline std::string RecorderFor(const std::vector<std::string>& run_by) {
  for (const std::string& word : run_by) {
    if (fs::path(word).filename() == "setpriv") {
      static const RecorderCopy copy;
      return copy.path();
    }
  }
  return std::string(YULE_RUN_DIR) + "/yulecard-record";
}

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecorderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("yulecard-fail-" + std::to_string(random()));
    fs::create_directories(dir_ / "bin");
    // The stand-ins' tools, on a PATH that holds no real ffmpeg; cat and mkdir
    // are in /bin alone where /bin is not merged into /usr/bin (a build chroot).
    for (const char* tool : {"cat", "head", "mkdir"}) {
      fs::path real = fs::path("/usr/bin") / tool;
      if (!fs::exists(real)) real = fs::path("/bin") / tool;
      fs::create_symlink(real, dir_ / "bin" / tool);
    }
    for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
      fs::copy_file(fs::path(YULE_RUN_DIR) / name, dir_ / name);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in ffmpeg on PATH, as a shell script body.
  void FakeFfmpeg(const std::string& body) {
    const fs::path script = dir_ / "bin" / "ffmpeg";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    path_ = (dir_ / "bin").string();
  }

  // A user's file with known bytes, to be found unchanged after a failure.
  fs::path Precious(const std::string& name) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << "the user's own " << name << " \x01\x02\x03";
    return path;
  }

  // `run_by`: what the program runs under (a limit, another user), if anything.
  Outcome Record(std::vector<std::string> args, const std::vector<std::string>& run_by = {}) {
    const fs::path err = dir_ / "stderr.txt";
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "60"};
    argv.insert(argv.end(), run_by.begin(), run_by.end());
    argv.insert(argv.end(), {RecorderFor(run_by), "--dir", dir_.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("PATH=", 0) != 0) env_strings.emplace_back(*e);
    }
    env_strings.push_back("PATH=" + (path_.empty() ? std::string(std::getenv("PATH")) : path_));
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Outcome run;
    if (posix_spawnp(&pid, "timeout", &actions, nullptr, raw.data(), env.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.err = Slurp(err);
    fs::remove(err);
    return run;
  }

  // The folder's entries, for finding temporaries left behind.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
  std::string path_;
};

// What a case runs the program under.
enum class RunBy {
  kItself,
  kFileSizeLimit,  // prlimit: no file may grow past 20000 bytes
  kNoWriteAccess,  // a user who may not write in @/ro (root may write anywhere)
  kSmallDisk,      // @/small a file system of 64 KiB, in a mount namespace of its own
};

// A tool on the test's own PATH (the program's holds the stand-ins alone), or empty.
inline std::string Which(const std::string& tool) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(':', at), path.size());
    const fs::path candidate = fs::path(path.substr(at, end - at)) / tool;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return "";
}

// What runs the program under `run_by`, or nullopt when that cannot be done here.
inline std::optional<std::vector<std::string>> RunningBy(RunBy run_by, const fs::path& dir) {
  const bool root = geteuid() == 0;
  switch (run_by) {
    case RunBy::kItself:
      return std::vector<std::string>{};
    case RunBy::kFileSizeLimit: {
      const std::string prlimit = Which("prlimit");
      if (prlimit.empty()) return std::nullopt;
      return std::vector<std::string>{prlimit, "--fsize=20000"};
    }
    case RunBy::kNoWriteAccess: {
      if (!root) return std::vector<std::string>{};  // @/ro has no write permission for anyone
      const std::string setpriv = Which("setpriv");
      if (setpriv.empty()) return std::nullopt;
      return std::vector<std::string>{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    case RunBy::kSmallDisk: {
      // Mounted in a namespace of the run's own (a user namespace's too when
      // not root); whatever is left in it fails the run.
      const std::string unshare = Which("unshare"), sh = Which("sh"), mount = Which("mount"),
                        ls = Which("ls");
      if (unshare.empty() || sh.empty() || mount.empty() || ls.empty()) return std::nullopt;
      const std::string script = mount + " -t tmpfs -o size=64k tmpfs \"$0\" || exit 98; \"$@\"; " +
                                 "code=$?; [ -z \"$(" + ls +
                                 " -A \"$0\")\" ] || exit 99; exit $code";
      const std::vector<std::string> run = {unshare, root ? "-m" : "-rm",     sh, "-c",
                                            script,  (dir / "small").string()};
      std::vector<std::string> probe = run;
      probe.push_back("true");
      std::string line;
      for (const std::string& word : probe) line += "'" + word + "' ";
      if (std::system((line + ">/dev/null 2>&1").c_str()) != 0) return std::nullopt;
      return run;
    }
  }
  return std::nullopt;
}

// The folder's path as a regular expression that matches it alone.
inline std::string Escaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace recorder_run
