// The recorder program stopped from outside while it draws a picture that
// claims 32767×32767 pixels over a sparse file of a gigabyte (the largest the
// format holds; run a fifth of the time, far longer to draw than any bound
// here), and run out of memory: each ends at once with its
// code and one line, and leaves the folder as it was, hidden files included.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Longer than any stop takes unless it hangs; the picture takes longer still.
constexpr auto kHangBound = std::chrono::seconds(10);
constexpr auto kWatchdog = std::chrono::seconds(120);

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The picture's header: 8 bits a pixel, bottom row first, a palette of zeros.
void WriteHugePicture(const fs::path& path) {
  std::vector<unsigned char> bytes(1078, 0);
  auto put = [&](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(10, 1078, 4);   // where the pixels begin
  put(14, 40, 4);     // the header's size
  put(18, 32767, 4);  // width
  put(22, 32767, 4);  // height
  put(26, 1, 2);      // planes
  put(28, 8, 2);      // bits a pixel
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  fs::resize_file(path, 1078 + std::uintmax_t{32767} * 32767);  // sparse: no disk is used
}

// A run of the program, not yet waited for.
struct Child {
  pid_t pid = -1;
  fs::path err;
};

// How a run ended, and when.
struct Ended {
  int code = -1;
  Clock::time_point at;
};

class StoppedRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("yulecard-stop-" + std::to_string(random()));
    fs::create_directories(dir_);
    fs::copy_file(fs::path(YULE_RUN_DIR) / "SVGA256.BGI", dir_ / "SVGA256.BGI");
    err_ = fs::temp_directory_path() / (dir_.filename().string() + ".err");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove(err_);
  }

  // The recorder on the folder, under `run_by` (a limit) if given.
  Child Start(const std::vector<std::string>& args, const std::vector<std::string>& run_by = {}) {
    std::vector<std::string> argv = run_by;
    argv.insert(argv.end(),
                {std::string(YULE_RUN_DIR) + "/yulecard-record", "--dir", dir_.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Child run;
    run.err = err_;
    if (posix_spawnp(&run.pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }

  // Waits for the run to end; one that outlives the watchdog is killed. With
  // `share` below 1 the run is let run only that share of the time, stopped
  // and continued in turns of a quarter second, as on a machine that much
  // slower: the rest of a drawing then lasts many times the hang bound.
  static Ended Wait(const Child& run, double share = 1.0) {
    using std::chrono::milliseconds;
    const auto give_up = Clock::now() + kWatchdog;
    const auto turn = milliseconds(250);
    const auto running = std::chrono::duration_cast<milliseconds>(turn * share);
    int status = 0;
    bool stopped = false;
    auto turn_began = Clock::now();
    while (waitpid(run.pid, &status, WNOHANG) == 0) {
      if (Clock::now() > give_up) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
        break;
      }
      // Signals are sent here only, where the run is known not to be reaped.
      const auto in_turn = Clock::now() - turn_began;
      if (share < 1 && !stopped && in_turn >= running) {
        kill(run.pid, SIGSTOP);
        stopped = true;
      } else if (stopped && in_turn >= turn) {
        kill(run.pid, SIGCONT);
        stopped = false;
        turn_began = Clock::now();
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
    Ended ended;
    ended.at = Clock::now();
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended;
  }

  // Whether the run reads the picture's pixels: its file position is past the
  // header, the palette and the first buffer of them. False once it has ended.
  bool Drawing(const Child& run) const {
    const fs::path fds = "/proc/" + std::to_string(run.pid) + "/fd";
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(fds, ec)) {
      if (fs::read_symlink(fd.path(), ec).filename() != "SAPIN640.BMP") continue;
      std::ifstream info("/proc/" + std::to_string(run.pid) + "/fdinfo/" +
                         fd.path().filename().string());
      std::string key;
      std::uint64_t pos = 0;
      if (info >> key >> pos && key == "pos:" && pos > 16384) return true;
    }
    return false;
  }

  // Polls until the run draws the picture, within the watchdog's time.
  bool WaitUntilDrawing(const Child& run) const {
    const auto give_up = Clock::now() + kWatchdog;
    while (Clock::now() < give_up) {
      if (Drawing(run)) return true;
      int status = 0;
      if (waitpid(run.pid, &status, WNOHANG) != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Every name in the folder and its subfolders, hidden ones too.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      names.insert(fs::relative(entry.path(), dir_).string());
    }
    return names;
  }

  // A user's file with known bytes, to be found unchanged.
  fs::path Precious(const std::string& name) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << "the user's own " << name;
    return path;
  }

  // `args` with "@" standing for the folder.
  std::vector<std::string> InFolder(std::vector<std::string> args) const {
    for (std::string& arg : args) {
      for (auto at = arg.find('@'); at != std::string::npos; at = arg.find('@')) {
        arg.replace(at, 1, dir_.string());
      }
    }
    return args;
  }

  // What standard error must be: the picture's notice, if any, then `line`.
  std::regex ErrorPattern(const std::string& line) const {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const std::string folder = std::regex_replace(dir_.string(), special, R"(\$&)");
    return std::regex("(yulecard-record: " + folder + "/SAPIN640\\.BMP: [^\n]*\n)?" +
                      std::regex_replace(line, special, R"(\$&)") + "\n");
  }

  fs::path dir_;
  fs::path err_;
};

struct StopCase {
  int signal;
  const char* name;
};

// Every kind of stop signal, each to a recording of a GIF and to one of PNG
// frames with a trace and a snapshot (no video: nothing of ffmpeg's plays a
// part), sent once the picture's pixels are being drawn.
TEST_F(StoppedRecorder, ASignalWhileAHugePictureIsDrawnStopsAtOnceAndLeavesNothing) {
  WriteHugePicture(dir_ / "SAPIN640.BMP");
  const std::vector<StopCase> stops = {
      {SIGINT, "SIGINT"},           {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
      {SIGUSR1, "SIGUSR1"},         {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
      {SIGRTMIN + 2, "SIGRTMIN+2"},
  };
  const std::vector<std::vector<std::string>> outputs = {
      {"-o", "@/k.gif"},
      {"-o", "@/frames/", "--trace", "@/t.jsonl", "--snapshot", "20000=@/s.png"},
  };
  const fs::path kept = Precious("k.gif");
  const std::string before = Slurp(kept);
  const std::set<std::string> entries = Entries();
  for (const auto& output : outputs) {
    for (const StopCase& stop : stops) {
      SCOPED_TRACE(std::string(stop.name) + " to " + output[1]);
      const Child run = Start(InFolder(output));
      ASSERT_GT(run.pid, 0);
      ASSERT_TRUE(WaitUntilDrawing(run)) << Slurp(run.err);
      const auto sent = Clock::now();
      kill(run.pid, stop.signal);
      // The drawing left takes over a minute at a fifth of the time.
      const Ended ended = Wait(run, 0.2);
      const std::string err = Slurp(run.err);
      EXPECT_EQ(ended.code, 128 + stop.signal) << err;
      EXPECT_TRUE(
          std::regex_match(err, ErrorPattern("yulecard-record: stopped by " +
                                             std::string(stop.name) + "; no file was written")))
          << err;
      EXPECT_LT(ended.at - sent, kHangBound) << "the stop waited for the drawing";
      EXPECT_EQ(Slurp(kept), before);
      EXPECT_EQ(Entries(), entries) << "a temporary was left behind";
    }
  }
}

// Out of memory is one line and exit 1, with what was staged gone: a GIF at
// the largest scale holds frames of 5120×3840 and its body in memory, far past
// an address space that a recording at scale 1 fits in many times over.
TEST_F(StoppedRecorder, OutOfMemoryIsOneLineAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow, so no "
                  "limit on it lets the program start; the plain build runs this";
#else
  fs::copy_file(fs::path(YULE_RUN_DIR) / "SAPIN640.BMP", dir_ / "SAPIN640.BMP");
  const fs::path kept = Precious("k.gif");
  const std::string before = Slurp(kept);
  const std::set<std::string> entries = Entries();
  if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "no prlimit";
  const std::vector<std::string> limit = {"prlimit", "--as=100000000"};
  // The limit itself leaves room: a recording at scale 1 fits under it.
  const Child small = Start(InFolder({"--until", "3000", "-o", "@/small.gif"}), limit);
  ASSERT_GT(small.pid, 0);
  EXPECT_EQ(Wait(small).code, 0) << Slurp(small.err);
  fs::remove(dir_ / "small.gif");

  const Child run = Start(InFolder({"--scale", "8", "--until", "20000", "-o", "@/k.gif", "--trace",
                                    "@/t.jsonl", "--snapshot", "500=@/s.png"}),
                          limit);
  ASSERT_GT(run.pid, 0);
  const Ended ended = Wait(run);
  const std::string err = Slurp(run.err);
  EXPECT_EQ(ended.code, 1) << err;
  EXPECT_TRUE(std::regex_match(
      err, ErrorPattern("yulecard-record: out of memory while recording " + kept.string())))
      << err;
  EXPECT_EQ(Slurp(kept), before);
  EXPECT_EQ(Entries(), entries) << "a temporary was left behind";
#endif
}

}  // namespace
