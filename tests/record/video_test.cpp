// The recorder's videos where they go: every frame at exactly k/fps when a
// video is joined from parts, a WebM streamed into a pipe, a FIFO or a
// program's standard output, what cannot take a video refused with the real
// reason, ffmpeg's words passed on once and about the user's file, and the
// scratch files of parts and the ffmpegs of a run killed by SIGKILL.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#include "record/recorder_run.h"
#include "record/video_probe.h"

namespace {

namespace fs = std::filesystem;
using video_probe::GridFault;
using video_probe::Probe;
using video_probe::Times;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program on the test's PATH, or empty.
std::string OnPath(const std::string& tool) {
  std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / tool;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

bool Cores(int at_least) {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= at_least;
}

// Reads a descriptor to its end beside the run that writes into it. A FIFO
// read before any writer has come reads as ended; poll waits for one.
class Drain {
 public:
  explicit Drain(int fd)
      : thread_([this, fd] {
          char buffer[65536];
          pollfd ready{fd, POLLIN, 0};
          for (ssize_t n; poll(&ready, 1, -1) >= 0 && (n = read(fd, buffer, sizeof buffer)) != 0;) {
            if (n > 0) bytes_.append(buffer, static_cast<std::size_t>(n));
            if (n < 0 && errno != EINTR) break;
          }
          close(fd);
        }) {}
  const std::string& Bytes() {
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }
  ~Drain() { Bytes(); }

 private:
  std::string bytes_;
  std::thread thread_;
};

struct Ran {
  int code = -1;
  std::string err;
};

// How a run is started: its PATH, its standard output, whether it has a
// session (and so no terminal) of its own, and what it runs under.
struct How {
  std::string path;  // empty: the test's own
  int out = -1;      // -1: /dev/null
  bool own_session = false;
  std::vector<std::string> under;
};

class VideoOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("yulecard-video-" + std::to_string(random()));
    fs::create_directories(dir_ / "bin");
    for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
      fs::copy_file(fs::path(YULE_RUN_DIR) / name, dir_ / name);
    }
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  // A stand-in ffmpeg in `folder`, as a shell script body.
  fs::path Ffmpeg(const fs::path& folder, const std::string& body,
                  fs::perms perms = fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec) {
    fs::create_directories(folder);
    const fs::path script = folder / "ffmpeg";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, perms);
    return script;
  }

  // The recorder started under a watchdog that kills it after a minute.
  pid_t Start(const std::vector<std::string>& args, const How& how = {}) {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "60"};
    argv.insert(argv.end(), how.under.begin(), how.under.end());
    argv.insert(argv.end(), {recorder_run::RecorderFor(how.under), "--dir", dir_.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"PATH=" + (how.path.empty() ? std::getenv("PATH") : how.path)};
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
    }
    auto pointers = [](std::vector<std::string>& strings) {
      std::vector<char*> raw;
      for (auto& s : strings) raw.push_back(s.data());
      raw.push_back(nullptr);
      return raw;
    };
    std::vector<char*> raw_argv = pointers(argv), raw_env = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (dir_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (how.out >= 0) {
      posix_spawn_file_actions_adddup2(&actions, how.out, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (how.own_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "timeout", &actions, &attributes, raw_argv.data(), raw_env.data()) !=
        0) {
      pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
  }

  // Its end; `err` names the file its standard error went to (runs side by
  // side give each their own).
  Ran Wait(pid_t pid, const fs::path& err) {
    Ran ran;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
      ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ran.err = Contents(err);
    return ran;
  }

  Ran Record(const std::vector<std::string>& args, const How& how = {}) {
    return Wait(Start(args, how), dir_ / "stderr.txt");
  }

  // The names in the folder that start with `prefix`.
  std::set<std::string> Named(const std::string& prefix) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.insert(name);
    }
    return names;
  }

  std::string At(std::string text) const {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
      text.replace(at, 1, dir_.string());
    }
    return text;
  }

  fs::path dir_;
};

bool HaveFfmpeg() {
  return !OnPath("ffmpeg").empty() && !OnPath("ffprobe").empty();
}

// At each frame rate, a video long enough to be encoded in parts side by side
// has every frame at exactly k/fps, across every join, the last lasting to
// the show's end, and a keyframe at least every 10 s.
TEST_F(VideoOutputs, EveryFrameIsAtKOverFpsAcrossTheJoins) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg and ffprobe";
  if (!Cores(2)) GTEST_SKIP() << "one core: a video is encoded in one part";
  struct Rate {
    int fps;
    const char* name;
  };
  // 12.1 s of show: 2 parts of 6 s at 24 fps, as many as there are cores (up
  // to 8) at 240.
  for (const Rate& rate : {Rate{24, "r.mp4"}, Rate{30, "r.mp4"}, Rate{60, "r.mp4"},
                           Rate{120, "r.mp4"}, Rate{144, "r.mp4"}, Rate{240, "r.mp4"},
                           Rate{7 * 13, "r.mp4"}, Rate{24, "r.webm"}, Rate{144, "r.webm"}}) {
    SCOPED_TRACE(std::to_string(rate.fps) + " fps, " + rate.name);
    const fs::path video = dir_ / rate.name;
    const Ran ran = Record({"-o", video.string(), "--scale", "1", "--fps", std::to_string(rate.fps),
                            "--until", "12100"});
    ASSERT_EQ(ran.code, 0) << ran.err;
    const auto frames = static_cast<std::size_t>(std::ceil(12.1 * rate.fps));
    EXPECT_NE(ran.err.find(", " + std::to_string(frames) + " frames\n"), std::string::npos)
        << ran.err;
    const Times times = Probe(video);
    if (std::string(rate.name).ends_with(".mp4")) {
      EXPECT_EQ(times.den % rate.fps, 0);
    }
    EXPECT_EQ(GridFault(times, rate.fps, static_cast<long long>(frames)), "");
    EXPECT_LE(video_probe::LongestKeyframeGap(times), 10.0);  // the most a seek decodes
  }
}

// With --poster a video opens on the lit card for a second, and an MP4,
// whole or joined from parts, carries it as its cover picture; a WebM has no
// stream for one.
TEST_F(VideoOutputs, APosterOpensTheVideoAndIsTheMp4sCover) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg and ffprobe";
  struct Case {
    const char* name;
    const char* until;
    const char* streams;  // ffprobe's codec and attached-picture mark of each stream
  };
  // 3 s of show is one part; 12.1 s is two or more where there are cores.
  for (const Case& c :
       {Case{"p.mp4", "3000", "h264,0\npng,1\n"}, Case{"p.mp4", "12100", "h264,0\npng,1\n"},
        Case{"p.webm", "3000", "vp9,0\n"}}) {
    SCOPED_TRACE(std::string(c.name) + " until " + c.until);
    const fs::path video = dir_ / c.name;
    const Ran ran = Record({"-o", video.string(), "--scale", "1", "--poster", "--until", c.until});
    ASSERT_EQ(ran.code, 0) << ran.err;
    const fs::path out = dir_ / "streams.txt";
    ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name:stream_disposition="
                           "attached_pic -of csv=p=0 '" +
                           video.string() + "' >'" + out.string() + "'")
                              .c_str()),
              0);
    EXPECT_EQ(Contents(out), c.streams);
    // The show's frames a second later, after the poster's 25.
    const auto frames = static_cast<long long>(std::ceil(std::stod(c.until) / 40.0)) + 25;
    EXPECT_EQ(GridFault(Probe(video), 25, frames), "");
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find("cover"), std::string::npos)
          << "a scratch file is left: " << entry.path();
    }
  }
}

// A WebM streams into what takes bytes in order, in one piece or joined from
// parts; an MP4 cannot, nor a video into a terminal, and a socket is named
// for what it is. Nothing plays for a refusal.
TEST_F(VideoOutputs, AStreamTakesAWebmAndWhatCannotTakeOneIsRefused) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg and ffprobe";
  // A program's standard output that is a pipe, through a link to /dev/stdout.
  fs::create_symlink("/dev/stdout", dir_ / "out.webm");
  fs::create_symlink("/dev/stdout", dir_ / "out.mp4");
  for (const char* until : {"1500", "9100"}) {
    SCOPED_TRACE(until);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Drain piped(fds[0]);
    How how;
    how.out = fds[1];
    const pid_t pid = Start({"-o", (dir_ / "out.webm").string(), "--until", until}, how);
    close(fds[1]);
    const Ran ran = Wait(pid, dir_ / "stderr.txt");
    ASSERT_EQ(ran.code, 0) << ran.err;
    std::ofstream(dir_ / "piped.webm", std::ios::binary) << piped.Bytes();
    EXPECT_EQ(GridFault(Probe(dir_ / "piped.webm"), 25, std::string(until) == "1500" ? 38 : 228),
              "");
  }
  // A FIFO that is read.
  ASSERT_EQ(mkfifo((dir_ / "fifo.webm").c_str(), 0644), 0);
  {
    const int reader = open((dir_ / "fifo.webm").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    Drain read(reader);
    const Ran ran = Record({"-o", (dir_ / "fifo.webm").string(), "--until", "9100"});
    ASSERT_EQ(ran.code, 0) << ran.err;
    std::ofstream(dir_ / "fifo-read.webm", std::ios::binary) << read.Bytes();
    EXPECT_EQ(GridFault(Probe(dir_ / "fifo-read.webm"), 25, 228), "");
  }

  // What cannot take the video, each refused before anything plays.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  fs::create_symlink(ptsname(master), dir_ / "tty.webm");
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir_ / "sock.webm").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(mkfifo((dir_ / "fifo.mp4").c_str(), 0644), 0);
  const int mp4_reader = open((dir_ / "fifo.mp4").c_str(), O_RDONLY | O_NONBLOCK);
  // An ffmpeg that notes it was run: a refusal comes before any.
  Ffmpeg(dir_ / "bin", "echo ran >\"$0.ran\"; exec cat >/dev/null");
  struct Refusal {
    std::vector<std::string> args;
    const char* said;
  };
  const std::string mp4_words =
      ": an MP4 needs a file that can be sought; name a file, or use .webm to stream\n";
  for (const Refusal& refusal : std::vector<Refusal>{
           {{"-o", "@/fifo.mp4"}, "cannot write @/fifo.mp4"},
           {{"-o", "@/out.mp4"}, "cannot write @/out.mp4"},
           {{"-o", "@/tty.webm"},
            "cannot write @/tty.webm: it is a terminal, which shows text, not a video; name a "
            "file, or pipe the video to a program\n"},
           {{"-o", "@/sock.webm"},
            "cannot write @/sock.webm: it is a socket, which cannot be opened as a file\n"},
           {{"--trace", "@/sock.webm"},
            "cannot write @/sock.webm: it is a socket, which cannot be opened as a file\n"},
           {{"--trace", "/dev/tty"}, "cannot write /dev/tty: No such device or address\n"},
       }) {
    std::vector<std::string> args;
    for (const std::string& arg : refusal.args) args.push_back(At(arg));
    SCOPED_TRACE(args.back());
    args.insert(args.end(), {"--until", "3000"});
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Drain piped(fds[0]);
    How how;
    how.path = (dir_ / "bin").string() + ":" + std::getenv("PATH");
    how.out = fds[1];
    how.own_session = true;  // no terminal: /dev/tty is not there
    const pid_t pid = Start(args, how);
    close(fds[1]);
    const Ran ran = Wait(pid, dir_ / "stderr.txt");
    std::string said = refusal.said;
    if (said.back() != '\n') said += mp4_words;
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.err, "yulecard-record: " + At(said));
    EXPECT_EQ(piped.Bytes(), "");
    EXPECT_FALSE(fs::exists(dir_ / "bin" / "ffmpeg.ran"));
  }
  close(mp4_reader);
  close(server);
  close(master);
}

// What ffmpeg says, or why it cannot be run, comes once, about the user's
// file: not about the temporary ffmpeg wrote, nor "Permission denied" from a
// folder on PATH that cannot be searched. Nothing is left behind.
TEST_F(VideoOutputs, FfmpegsWordsAreAboutTheUsersFileAndSaidOnce) {
  const fs::path open_dir = dir_ / "open", locked = dir_ / "locked";
  fs::create_directories(open_dir);
  fs::permissions(open_dir, fs::perms::all);
  fs::create_directories(locked);
  Ffmpeg(locked, "exec /bin/cat >/dev/null");
  // Root searches any folder: the folder is tried by a user who may not.
  std::vector<std::string> unprivileged;
  if (geteuid() == 0) {
    const std::string setpriv = OnPath("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "root, and no setpriv to run as another user";
    unprivileged = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  fs::permissions(locked, fs::perms::none);
  struct Case {
    const char* name;
    const char* ffmpeg;  // the stand-in in @/bin: empty none; "-x" one that may not be run
    const char* path;    // the run's PATH
    int code;
    const char* said;
  };
  const std::string missing =
      "cannot write @/open/k.mp4: ffmpeg is not installed (not found on PATH; on Debian: "
      "apt-get install ffmpeg)\n";
  for (const Case& c : std::vector<Case>{
           {"no ffmpeg on PATH", "", "@/bin", 1, missing.c_str()},
           {"none but in a folder that cannot be searched", "", "@/locked:@/bin", 1,
            missing.c_str()},
           {"one after a folder that cannot be searched", "exec /bin/cat >/dev/null",
            "@/locked:@/bin", 0, "@/open/k.mp4, 2.0 s of show, 50 frames\n"},
           {"one that may not be run", "-x", "@/bin", 1,
            "cannot write @/open/k.mp4: cannot run @/bin/ffmpeg: Permission denied\n"},
           {"the loader's words, which name ffmpeg already",
            "echo 'ffmpeg: error while loading shared libraries: libavdevice.so.59: cannot open "
            "shared object file: No such file or directory' >&2; exit 127",
            "@/bin", 1,
            "cannot write @/open/k.mp4: ffmpeg: error while loading shared libraries: "
            "libavdevice.so.59: cannot open shared object file: No such file or directory\n"},
           {"words about the temporary it wrote",
            "for a; do last=$a; done; /bin/cat >/dev/null; echo \"Error writing trailer of $last: "
            "No "
            "space left on device\" >&2; exit 1",
            "@/bin", 1,
            "cannot write @/open/k.mp4: ffmpeg: Error writing trailer of @/open/k.mp4: No space "
            "left on device\n"},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "bin" / "ffmpeg");
    if (std::string(c.ffmpeg) == "-x") {
      Ffmpeg(dir_ / "bin", "exit 0", fs::perms::owner_read | fs::perms::others_read);
    } else if (*c.ffmpeg) {
      Ffmpeg(dir_ / "bin", c.ffmpeg);
    }
    fs::remove(open_dir / "k.mp4");
    How how;
    how.path = At(c.path);
    how.under = unprivileged;
    const Ran ran = Record({"-o", (open_dir / "k.mp4").string(), "--until", "2000"}, how);
    EXPECT_EQ(ran.code, c.code) << ran.err;
    EXPECT_EQ(ran.err, "yulecard-record: " + At(c.said));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(open_dir)) {
      left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, c.code == 0 ? std::set<std::string>{"k.mp4"} : std::set<std::string>{});
  }
}

// Waits until `deadline` for a process that is not the test's child to be
// gone; false, having killed it, if it is still there.
bool GoneBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd ready{fd, POLLIN, 0};
  const bool gone = poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0))) == 1;
  if (!gone) syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
  close(fd);
  return gone;
}

// The recorder killed by SIGKILL in the middle of a video, in one ffmpeg and
// in parts: every ffmpeg dies with it, and the next run on the same target
// removes the scratch files the killed one left.
TEST_F(VideoOutputs, AKilledRunsFfmpegsDieAndItsScratchIsRemovedNextTime) {
  const int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  if (self < 0 && errno == ENOSYS) GTEST_SKIP() << "no pidfd_open to wait for another's process";
  if (self >= 0) close(self);
  const fs::path pids = dir_ / "pids";
  // Each ffmpeg notes itself; the first kills the recorder (the process under
  // the watchdog). Every one takes frames until they stop coming, then stays
  // on (on a FIFO nobody opens): only a signal ends it.
  const fs::path never = dir_ / "never";
  ASSERT_EQ(mkfifo(never.c_str(), 0600), 0);
  Ffmpeg(dir_ / "bin",
         "echo $$ >>\"" + pids.string() +
             "\"; if mkdir \"$0.once\" 2>/dev/null; then p=$PPID; while :; do read -r _ _ _ up _ "
             "</proc/$p/stat; read -r name </proc/$up/comm; [ \"$name\" = timeout ] && break; "
             "p=$up; done; kill -KILL $p; fi; cat >/dev/null; exec cat \"" +
             never.string() + "\"");
  const std::string path = (dir_ / "bin").string() + ":" + std::getenv("PATH");
  for (const char* until : {"2000", "40000"}) {
    SCOPED_TRACE(until);
    fs::remove(pids);
    fs::remove(dir_ / "bin" / "ffmpeg.once");
    How how;
    how.path = path;
    const Ran killed = Record({"-o", (dir_ / "k.mp4").string(), "--until", until}, how);
    EXPECT_EQ(killed.code, 128 + SIGKILL) << killed.err;
    std::istringstream noted(Contents(pids));
    int seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (pid_t pid; noted >> pid; ++seen) {
      EXPECT_TRUE(GoneBy(pid, deadline)) << "ffmpeg " << pid << " outlived the recorder";
    }
    EXPECT_GE(seen, 1);
  }
  // On one core a video is encoded in one part: nothing of parts to leave.
  if (Cores(2)) {
    EXPECT_FALSE(Named(".k.mp4.part").empty()) << "the parts' run left no scratch to remove";
  }
  Ffmpeg(dir_ / "bin", "exec cat >/dev/null");
  How how;
  how.path = path;
  const Ran next = Record({"-o", (dir_ / "k.mp4").string(), "--until", "2000"}, how);
  ASSERT_EQ(next.code, 0) << next.err;
  EXPECT_EQ(Named(".k.mp4.part"), std::set<std::string>{});
}

// Two runs on one target at once both succeed: the second, starting while the
// first's parts wait to be joined, leaves the scratch files the first holds.
TEST_F(VideoOutputs, TwoRunsOnOneTargetAtOnceKeepEachOthersScratch) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg and ffprobe";
  if (!Cores(2)) GTEST_SKIP() << "one core: a video is encoded in one part";
  const std::string real = OnPath("ffmpeg");
  const fs::path ready = dir_ / "ready", gate = dir_ / "gate";
  ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // The first run's join says it is about to join, then waits for the
  // second run's parts to have begun.
  Ffmpeg(dir_ / "first", "case \"$*\" in *concat*) echo >\"" + ready.string() + "\"; cat \"" +
                             gate.string() + "\" >/dev/null;; esac; exec " + real + " \"$@\"");
  Ffmpeg(dir_ / "second",
         "case \"$*\" in *.part[0-9]*) if mkdir \"$0.once\" 2>/dev/null; then "
         "echo >\"" +
             gate.string() + "\"; fi;; esac; exec " + real + " \"$@\"");
  const int told = open(ready.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(told, 0);
  const std::vector<std::string> args = {
      "-o", (dir_ / "k.webm").string(), "--scale", "1", "--until", "9000"};
  How first;
  first.path = (dir_ / "first").string() + ":" + std::getenv("PATH");
  const pid_t first_pid = Start(args, first);
  fs::rename(dir_ / "stderr.txt", dir_ / "first.txt");
  pollfd joining{told, POLLIN, 0};
  ASSERT_EQ(poll(&joining, 1, 60'000), 1) << "the first run never came to its join";
  close(told);
  How second;
  second.path = (dir_ / "second").string() + ":" + std::getenv("PATH");
  const Ran second_ran = Record(args, second);
  const Ran first_ran = Wait(first_pid, dir_ / "first.txt");
  EXPECT_EQ(first_ran.code, 0) << first_ran.err;
  EXPECT_EQ(second_ran.code, 0) << second_ran.err;
  EXPECT_EQ(GridFault(Probe(dir_ / "k.webm"), 25, 225), "");
  EXPECT_EQ(Named(".k.webm"), std::set<std::string>{});
}

}  // namespace
