// yulecard-make run as a user runs it from the tests: a scratch folder of the
// test's own, and the program's exit status and what it said on stderr.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "make/photo_files.h"

namespace maker_run {

namespace fs = std::filesystem;

inline const std::string kMaker = std::string(YULE_RUN_DIR) + "/yulecard-make";

class Scratch {
 public:
  Scratch() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("yulecard-make-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Outcome {
  int code = -1;
  std::string err;
};

// `arguments` go to the shell as they are; `program` may be a copy of the
// maker elsewhere, `environment` assignments put before it; its standard
// output goes to `out`.
inline Outcome RunMaker(const Scratch& scratch, const std::string& arguments,
                        const std::string& program = kMaker, const std::string& environment = "",
                        const std::string& out = "/dev/null") {
  const fs::path err = scratch.path() / "stderr.txt";
  const int status = std::system(
      (environment + " " + program + " " + arguments + " 2>" + err.string() + " >" + out).c_str());
  Outcome outcome;
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const photo_files::Bytes text = photo_files::Read(err);
  outcome.err.assign(text.begin(), text.end());
  fs::remove(err);
  return outcome;
}

inline int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace maker_run
