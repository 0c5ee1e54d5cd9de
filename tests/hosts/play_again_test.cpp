// The rule of --loop on the virtual clock: which plays start over, and that a
// play started over is the same show again.
#include "hosts/common/play_again.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "hosts/common/start_place.h"
#include "platform/virtual_host.h"
#include "show/show_sequence.h"
#include "support/rig.h"

namespace {

namespace fs = std::filesystem;

// Plays the show on a platform::VirtualHost and checks when hosts::PlayAgain lets it start over.
// PlayOnce builds a new machine for each play on the caller's host, runs show::ShowSequence
// through it, then hands the same machine and the exit code to PlayAgain. The tests vary the key
// presses, the end requests and the folder's files, and compare the logs of two plays.
struct Play {
  int code = 0;
  bool again = false;
};

Play PlayOnce(platform::VirtualHost& host, const fs::path& dir,
              testing_rig::EventLog* log = nullptr) {
  const auto machine = hosts::MachineAt(host, hosts::StartPlace{dir, {}});
  machine->quiet = true;
  machine->observer = log;
  const int code = platform::RunProgram(*machine, show::ShowSequence);
  // The code alone cannot decide: a play run to its end and one cut short by a key both give 0, so
  // the machine must outlive the run.
  return {code, hosts::PlayAgain(*machine, code)};
}

TEST(PlayAgain, OnlyAPlayThatEndedOnItsOwnStartsOver) {
  // The lights run from about 10.5 s to 100 s; a key before them waits for them.
  struct Case {
    const char* name;
    std::uint64_t key_at_ms = 0;  // 0: no key
    std::uint64_t end_at_ms = 0;  // 0: no end asked for
    int end_code = 0;
    int code = 0;
    bool again = false;
  } cases[] = {
      {"played to its end", 0, 0, 0, 0, true},
      {"a key during the lights", 20'000, 0, 0, 0, false},
      {"a key during the opening greeting", 2'000, 0, 0, 0, false},
      {"the window closed", 0, 3'000, 0, 0, false},
      {"SIGTERM", 0, 3'000, 143, 143, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::VirtualHost host;
    if (c.key_at_ms) host.ScheduleKey(c.key_at_ms);
    if (c.end_at_ms) host.EndAt(c.end_at_ms, c.end_code);
    const Play play = PlayOnce(host, YULE_RUN_DIR);
    EXPECT_EQ(play.code, c.code);
    EXPECT_EQ(play.again, c.again);
  }
}

TEST(PlayAgain, AFailedPlayEndsTheLoops) {
  const fs::path dir =
      fs::temp_directory_path() / ("yulecard-again-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  // Only the driver is spoiled; the picture is copied from the run folder so that it is not
  // missing too.
  std::ofstream(dir / "SVGA256.BGI") << "not a driver";
  fs::copy_file(fs::path(YULE_RUN_DIR) / "SAPIN640.BMP", dir / "SAPIN640.BMP");
  platform::VirtualHost host;
  const Play play = PlayOnce(host, dir);
  fs::remove_all(dir);
  EXPECT_EQ(play.code, 1);
  EXPECT_FALSE(play.again);
}

TEST(PlayAgain, EachPlayIsTheWholeShowAgain) {
  // Both plays use one host, so whatever the first leaves on it reaches the second, and the logs
  // must still be equal.
  platform::VirtualHost host;
  testing_rig::EventLog first, second;
  ASSERT_TRUE(PlayOnce(host, YULE_RUN_DIR, &first).again);
  ASSERT_TRUE(PlayOnce(host, YULE_RUN_DIR, &second).again);
  EXPECT_EQ(first.events, second.events);
  EXPECT_EQ(first.waits, second.waits);
  EXPECT_EQ(first.key_checks, second.key_checks);
}

}  // namespace
