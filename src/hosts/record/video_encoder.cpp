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

#include "assets/write_failure.h"

extern char** environ;

namespace record {
namespace {

// Frames repeat for long stretches; a wide pipe lets the show run ahead of the
// encoder instead of in lockstep. It holds less than one frame of the
// smallest video canvas (640×480: 450 KiB), which lending frames relies on.
constexpr int kPipeBytes = 256 << 10;

// The options every ffmpeg run starts with.
std::vector<std::string> Preamble() {
  return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
}

// Each container's options, and the index moved to the front of a whole video
// so that it plays while it downloads.
void AddContainer(std::vector<std::string>& args, VideoEncoder::Format format, bool whole) {
  if (format == VideoEncoder::Format::kMp4) {
    if (whole) args.insert(args.end(), {"-movflags", "+faststart"});
    args.insert(args.end(), {"-f", "mp4"});
  } else {
    if (whole) args.insert(args.end(), {"-cues_to_front", "1"});
    args.insert(args.end(), {"-f", "webm"});
  }
}

// A keyframe at least this often: a part of a whole show's video, on eight
// cores, needs none but its first, and a player seeking decodes no more.
constexpr int kLongestKeyframeGapS = 15;

std::vector<std::string> Arguments(const std::string& path, const VideoEncoder::Settings& video) {
  const std::string size = std::to_string(video.width) + "x" + std::to_string(video.height);
  const std::string rate = std::to_string(video.fps);
  const bool mp4 = video.format == VideoEncoder::Format::kMp4;
  // The frames arrive as BT.709 limited-range yuv420p at the canvas size, so
  // ffmpeg neither scales nor converts them: what is sent is what is encoded.
  std::vector<std::string> args = Preamble();
  args.insert(args.end(), {"-f",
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
                           rate});
  if (mp4) {
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "superfast", "-crf", "20", "-pix_fmt", "yuv420p"});
  } else {
    args.insert(args.end(),
                {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "0",
                 "-crf", "32", "-row-mt", "1", "-tile-columns", "2", "-pix_fmt", "yuv420p"});
  }
  const int threads = video.threads > 0 ? video.threads : (mp4 ? 0 : 8);
  if (threads > 0) args.insert(args.end(), {"-threads", std::to_string(threads)});
  args.insert(args.end(), {"-g", std::to_string(video.fps * kLongestKeyframeGapS)});
  if (video.lead > 0) {
    args.insert(args.end(), {"-force_key_frames", "expr:eq(n," + std::to_string(video.lead) + ")"});
  }
  AddContainer(args, video.format, video.piece == VideoEncoder::Piece::kWhole);
  args.insert(args.end(), {"-color_range", "tv", "-colorspace", "bt709", "-color_primaries",
                           "bt709", "-color_trc", "bt709"});
  // The file protocol named outright: a name starting with '-' or holding ':'
  // is only ever a file name.
  args.push_back("file:" + path);
  return args;
}

// A name in ffmpeg's concat list: quoted, a quote closed, escaped and reopened.
std::string ConcatQuoted(const std::string& name) {
  std::string out = "'";
  for (const char c : name) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

bool VideoEncoder::Spawn(const std::vector<std::string>& args, int stdin_fd, bool own_group,
                         std::string& error) {
  errors_ = std::tmpfile();
  if (!errors_) {
    error = "cannot start ffmpeg: " + assets::ErrnoText(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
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
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int result = posix_spawnp(&pid_, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    pid_ = -1;
    error = result == ENOENT ? "ffmpeg is not installed (on Debian: apt-get install ffmpeg)"
                             : "cannot start ffmpeg: " + assets::ErrnoText(result);
    return false;
  }
  return true;
}

bool VideoEncoder::Start(const std::string& path, const Settings& settings, std::string& error) {
  Abort();
  stopped_ = settings.stopped;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot start ffmpeg: " + assets::ErrnoText(errno);
    return false;
  }
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  const bool started =
      Spawn(Arguments(path, settings), fds[0], settings.piece == Piece::kWhole, error);
  close(fds[0]);
  if (!started) {
    close(fds[1]);
    Abort();
    return false;
  }
  pipe_ = fds[1];
  frame_bytes_ =
      static_cast<std::size_t>(settings.width) * static_cast<std::size_t>(settings.height) * 3 / 2;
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

bool VideoEncoder::Join(const std::vector<Part>& parts, const std::string& list_path,
                        const std::string& path, const Settings& settings, std::string& error) {
  Abort();
  stopped_ = settings.stopped;
  std::string list = "ffconcat version 1.0\n";
  for (const Part& part : parts) {
    list += "file " + ConcatQuoted("file:" + part.path) + "\n";
    // From the keyframe the lead ends at: nothing of the lead is read.
    if (part.lead_ms > 0) {
      char inpoint[48];
      std::snprintf(inpoint, sizeof inpoint, "inpoint %llu.%03llu\n",
                    static_cast<unsigned long long>(part.lead_ms / 1000),
                    static_cast<unsigned long long>(part.lead_ms % 1000));
      list += inpoint;
    }
  }
  std::FILE* file = std::fopen(list_path.c_str(), "w");
  const bool written = file && std::fwrite(list.data(), 1, list.size(), file) == list.size();
  if (!file || std::fclose(file) != 0 || !written) {
    error = assets::ErrnoText(errno);
    return false;
  }
  // The parts' packets as they are, one after the other; their times follow
  // on from each part's length, so the frame rate stays constant.
  std::vector<std::string> args = Preamble();
  args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", "file:" + list_path, "-map", "0:v",
                           "-c", "copy"});
  AddContainer(args, settings.format, true);
  args.push_back("file:" + path);
  if (!Spawn(args, -1, true, error)) {
    Abort();
    return false;
  }
  return Ended(error);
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
      if (errno == EINTR && !Stopped()) continue;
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
      error = "ffmpeg: " + assets::ErrnoText(errno);
      return false;
    }
    if (Stopped()) {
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
