// yulecard-make stopped by a signal while it makes a photo into the card's
// picture: it says so in one line, ends with 128 + the signal, and writes
// nothing of any kind of card (the folder listed with its hidden files).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "make/maker_run.h"
#include "make/photo_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kWatchdog = std::chrono::seconds(120);

// Whether the process has its handler for `signal` in place (SigCgt in its status).
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (signal - 1)) & 1) != 0;
  }
  return false;
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

struct StopCase {
  int signal;
  const char* name;
  const char* output;  // in the scratch folder
};

TEST(MakeStopTest, ASignalWhileThePhotoIsMadeIntoThePictureWritesNothing) {
  const maker_run::Scratch scratch;
  const fs::path photo = scratch.path() / "photo.jpg";
  // Noise, so that decoding and quantising take their time.
  photo_files::StartVips();
  VipsImage* noise = nullptr;
  ASSERT_EQ(vips_gaussnoise(&noise, 4000, 3000, nullptr), 0);
  VipsImage* grey = photo_files::Then(
      noise, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); });
  ASSERT_NE(grey, nullptr);
  VipsImage* rgb = photo_files::Then(grey, [](VipsImage* in, VipsImage** out) {
    VipsImage* bands[] = {in, in, in};
    return vips_bandjoin(bands, out, 3, nullptr);
  });
  ASSERT_TRUE(photo_files::Save(rgb, photo, "jpeg"));
  const fs::path err = scratch.path() / "stderr.txt";
  const std::vector<StopCase> stops = {
      {SIGHUP, "SIGHUP", "card/"},
      {SIGUSR1, "SIGUSR1", "card.gif"},
      {SIGALRM, "SIGALRM", "card.png"},
      {SIGTERM, "SIGTERM", "card.html"},
  };
  for (const StopCase& stop : stops) {
    SCOPED_TRACE(std::string(stop.name) + " making " + stop.output);
    std::ofstream(err).close();
    const std::set<std::string> entries = Entries(scratch.path());
    std::vector<std::string> argv = {maker_run::kMaker, "--photo", photo.string(), "-o",
                                     (scratch.path() / stop.output).string()};
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The signal once the handlers are in: from there on to the card's writing
    // the photo is decoded and quantised, far longer than a signal takes.
    const auto give_up = Clock::now() + kWatchdog;
    int status = 0;
    bool ended = false;
    while (!Catches(pid, stop.signal) && Clock::now() < give_up) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(ended) << "it ended before its handlers were in";
    kill(pid, stop.signal);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > give_up) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const photo_files::Bytes said = photo_files::Read(err);
    const std::string text(said.begin(), said.end());
    ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status) << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(status), 128 + stop.signal) << text;
    EXPECT_EQ(text,
              "yulecard-make: stopped by " + std::string(stop.name) + "; no file was written\n");
    EXPECT_EQ(Entries(scratch.path()), entries) << "something was written";
  }
}

}  // namespace
