// The ffmpeg child: spawned with an argument list, fed through a pipe, its
// standard error kept in an unnamed file for the message when it fails.
#include "video_encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "recorder.h"
#include "staging.h"

extern char** environ;

namespace record {
namespace {

// Frames repeat for long stretches; a wide pipe lets the show run ahead of the
// encoder instead of in lockstep. It holds less than one frame of the
// smallest video canvas (640×480: 450 KiB), which lending frames relies on.
constexpr int kPipeBytes = 256 << 10;

std::vector<std::string> Arguments(const std::string& path, VideoEncoder::Format format, int width,
                                   int height, int fps) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(fps);
  // The frames arrive as BT.709 limited-range yuv420p at the canvas size, so
  // ffmpeg neither scales nor converts them: what is sent is what is encoded.
  std::vector<std::string> args = {"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-video_size",
                                   size,
                                   "-framerate",
                                   rate,
                                   "-color_range",
                                   "tv",
                                   "-colorspace",
                                   "bt709",
                                   "-color_primaries",
                                   "bt709",
                                   "-color_trc",
                                   "bt709",
                                   "-i",
                                   "pipe:0",
                                   "-fps_mode",
                                   "cfr",
                                   "-r",
                                   rate};
  if (format == VideoEncoder::Format::kMp4) {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-crf", "20", "-pix_fmt",
                             "yuv420p", "-movflags", "+faststart", "-f", "mp4"});
  } else {
    args.insert(args.end(),
                {"-c:v",           "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                 "-b:v",           "0",          "-crf",      "32",       "-row-mt",   "1",
                 "-tile-columns",  "2",          "-threads",  "8",        "-pix_fmt",  "yuv420p",
                 "-cues_to_front", "1",          "-f",        "webm"});
  }
  args.insert(args.end(), {"-color_range", "tv", "-colorspace", "bt709", "-color_primaries",
                           "bt709", "-color_trc", "bt709"});
  // The file protocol named outright: a name starting with '-' or holding ':'
  // is only ever a file name.
  args.push_back("file:" + path);
  return args;
}

}  // namespace

bool VideoEncoder::Start(const std::string& path, Format format, int width, int height, int fps,
                         std::string& error) {
  Abort();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot start ffmpeg: " + ErrnoText(errno);
    return false;
  }
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  errors_ = std::tmpfile();
  if (!errors_) {
    error = "cannot start ffmpeg: " + ErrnoText(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors_), STDERR_FILENO);
  // Its own process group: a Ctrl-C at the terminal reaches the recorder alone,
  // which then ends ffmpeg itself. Signals the recorder ignores are reset.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  const std::vector<std::string> args = Arguments(path, format, width, height, fps);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int result = posix_spawnp(&pid_, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(fds[0]);
  if (result != 0) {
    pid_ = -1;
    close(fds[1]);
    error = result == ENOENT ? "ffmpeg is not installed (on Debian: apt-get install ffmpeg)"
                             : "cannot start ffmpeg: " + ErrnoText(result);
    return false;
  }
  pipe_ = fds[1];
  frame_bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t rounded = (frame_bytes_ + page - 1) / page * page;
  for (auto& frame : frames_) {
    frame.reset(static_cast<std::uint8_t*>(std::aligned_alloc(page, rounded)));
    if (!frame) {
      error = "out of memory for the video frames";
      Abort();
      return false;
    }
  }
  // The pipe must hold less than a frame for lending; when it would not, copy.
  lend_ = fcntl(pipe_, F_GETPIPE_SZ) < static_cast<int>(frame_bytes_);
  return true;
}

std::uint8_t* VideoEncoder::NewFrame() {
  newest_ = (newest_ + 1) % frames_.size();
  return frames_[newest_].get();
}

bool VideoEncoder::WriteFrame(std::string& error) {
  return Send(frames_[newest_].get(), frame_bytes_, error);
}

bool VideoEncoder::Send(const std::uint8_t* data, std::size_t size, std::string& error) {
  if (pipe_ < 0) {
    error = "ffmpeg is not running";
    return false;
  }
  while (size > 0) {
    ssize_t written = -1;
    if (lend_) {
      iovec span{const_cast<std::uint8_t*>(data), size};
      written = vmsplice(pipe_, &span, 1, 0);
      if (written < 0 && (errno == EINVAL || errno == ENOSYS)) {
        lend_ = false;
        continue;
      }
    } else {
      written = write(pipe_, data, size);
    }
    if (written < 0) {
      if (errno == EINTR && StopSignal() == 0) continue;
      if (errno == EINTR) return false;  // the caller ends the recording
      // EPIPE: ffmpeg has gone; its reason is in what it wrote last.
      close(pipe_);
      pipe_ = -1;
      if (Ended(error)) error = "ffmpeg stopped taking frames";
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool VideoEncoder::Finish(std::string& error) {
  if (pipe_ >= 0) {
    close(pipe_);
    pipe_ = -1;
  }
  if (pid_ < 0) return true;
  return Ended(error);
}

bool VideoEncoder::Ended(std::string& error) {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      pid_ = -1;
      error = "ffmpeg: " + ErrnoText(errno);
      return false;
    }
    if (StopSignal() != 0) {
      Abort();
      return false;
    }
  }
  pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string line = LastErrorLine();
  if (line.empty()) {
    line = WIFEXITED(status) ? "ended with code " + std::to_string(WEXITSTATUS(status))
                             : "ended by signal " + std::to_string(WTERMSIG(status));
  }
  error = "ffmpeg: " + line;
  return false;
}

std::string VideoEncoder::LastErrorLine() {
  if (!errors_) return {};
  std::string text;
  std::rewind(errors_);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, errors_)) > 0) {
    text.append(buffer, n);
    if (text.size() > 64 * 1024) text.erase(0, text.size() - 64 * 1024);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  const auto start = text.find_last_of("\r\n");
  return start == std::string::npos ? text : text.substr(start + 1);
}

void VideoEncoder::Abort() {
  if (pipe_ >= 0) {
    close(pipe_);
    pipe_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (errors_) {
    std::fclose(errors_);
    errors_ = nullptr;
  }
}

}  // namespace record
