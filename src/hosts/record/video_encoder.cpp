// The ffmpeg child: found on PATH, started with an argument list, fed through
// a pipe, its standard error kept in an unnamed file for the message when it
// fails.
#include "video_encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "assets/write_failure.h"
#include "frame_stream.h"
#include "video_parts.h"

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

// Only an MP4 has a stream for a cover, and only a whole one is given it.
bool HasCover(const VideoEncoder::Settings& video) {
  return !video.cover.empty() && video.format == VideoEncoder::Format::kMp4 &&
         video.piece == VideoEncoder::Piece::kWhole;
}

// Each container's options, and the index moved to the front of a whole video
// in a file so that it plays while it downloads (a stream has none to move).
void AddContainer(std::vector<std::string>& args, const VideoEncoder::Settings& video, bool whole) {
  const bool index = whole && !video.stream;
  if (video.format == VideoEncoder::Format::kMp4) {
    if (index) args.insert(args.end(), {"-movflags", "+faststart"});
    args.insert(args.end(), {"-f", "mp4"});
  } else {
    if (index) args.insert(args.end(), {"-cues_to_front", "1"});
    args.insert(args.end(), {"-f", "webm"});
  }
}

// The output named for ffmpeg: a stream is its standard output; a file is
// named through the file protocol outright, so that a name starting with '-'
// or holding ':' is only ever a file name.
std::string OutputName(const std::string& path, const VideoEncoder::Settings& video) {
  return video.stream ? "pipe:1" : "file:" + path;
}

// The cover picture as a second input: its options after the inputs before it.
void AddCoverInput(std::vector<std::string>& args, const VideoEncoder::Settings& video) {
  if (!HasCover(video)) return;
  args.insert(args.end(), {"-i", "file:" + video.cover, "-map", "0:v", "-map", "1:v"});
}

// The cover's stream as it is, marked as the file's picture, not a track.
void AddCoverStream(std::vector<std::string>& args, const VideoEncoder::Settings& video) {
  if (!HasCover(video)) return;
  args.insert(args.end(), {"-c:v:1", "copy", "-disposition:v:1", "attached_pic"});
}

// A stream's end for ffmpeg's standard output, blocking as a file is.
int OpenStream(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENXIO ? "nothing reads it any more" : assets::ErrnoText(errno);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// `text` with every `from` in it made `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::uint64_t KeyframeGapFrames(const VideoEncoder::Settings& video) {
  const int gap = video.format == VideoEncoder::Format::kMp4 ? VideoEncoder::kLongestKeyframeGapS
                                                             : VideoEncoder::kWebmKeyframeGapS;
  return static_cast<std::uint64_t>(video.fps) * static_cast<std::uint64_t>(gap);
}

std::vector<std::string> Arguments(const std::string& path, const VideoEncoder::Settings& video) {
  const std::string rate = std::to_string(video.fps);
  const bool mp4 = video.format == VideoEncoder::Format::kMp4;
  // The frames arrive as BT.709 limited-range yuv420p at the canvas size, so
  // ffmpeg neither scales nor converts them: what is sent is what is encoded.
  // Each comes once, at its time on the grid of `rate` frames a second, and
  // stays on view until the next: the encoder spends nothing on a screen
  // standing still.
  std::vector<std::string> args = Preamble();
  args.insert(args.end(), {"-f", "matroska", "-color_range", "tv", "-colorspace", "bt709",
                           "-color_primaries", "bt709", "-color_trc", "bt709", "-i", "pipe:0"});
  AddCoverInput(args, video);
  args.insert(args.end(), {"-fps_mode", "vfr"});
  // The MP4's settings are h264_settings.h's (the page's encoder reads them
  // too). VP9 in real time mode keeps the same floor at a quality of 36 with
  // keyframes every 5 s.
  if (mp4) {
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", h264::kPreset, "-tune", h264::kTune, "-crf",
                 h264::kCrf, "-x264-params", h264::kParams, "-pix_fmt", "yuv420p"});
  } else {
    args.insert(args.end(),
                {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "0",
                 "-crf", "32", "-row-mt", "1", "-tile-columns", "2", "-pix_fmt", "yuv420p"});
  }
  AddCoverStream(args, video);
  const int threads = video.threads > 0 ? video.threads : (mp4 ? 0 : 8);
  if (threads > 0) args.insert(args.end(), {"-threads", std::to_string(threads)});
  // A keyframe where the lead ends (where the join starts the part), and every
  // gap after it: at the frames KeyframeAt names, which are always sent (half
  // a frame early, for the rounding of t).
  const std::uint64_t gap = KeyframeGapFrames(video);
  args.insert(args.end(), {"-g", std::to_string(gap), "-force_key_frames",
                           "expr:gte(t,(" + std::to_string(video.lead) + "+n_forced*" +
                               std::to_string(gap) + "-0.5)/" + rate + ")"});
  AddContainer(args, video, video.piece == VideoEncoder::Piece::kWhole);
  args.insert(args.end(), {"-color_range", "tv", "-colorspace", "bt709", "-color_primaries",
                           "bt709", "-color_trc", "bt709"});
  args.push_back(OutputName(path, video));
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

std::string FindProgram(const std::string& program, std::string& error) {
  const char* variable = std::getenv("PATH");
  std::string path = variable ? variable : "";
  if (!variable) {
    path.resize(confstr(_CS_PATH, nullptr, 0));
    confstr(_CS_PATH, path.data(), path.size());
    path.resize(std::strlen(path.c_str()));
  }
  std::string not_runnable;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(':', at), path.size());
    const std::string folder = end > at ? path.substr(at, end - at) : ".";
    at = end + 1;
    const std::string candidate = folder + "/" + program;
    struct stat info {};
    // A folder that cannot be searched, or holds no such file, is passed over.
    if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (not_runnable.empty()) not_runnable = candidate;
  }
  error = not_runnable.empty()
              ? program + " is not installed (not found on PATH; on Debian: apt-get install " +
                    program + ")"
              : "cannot run " + not_runnable + ": " + assets::ErrnoText(EACCES);
  return {};
}

bool VideoEncoder::Spawn(const std::vector<std::string>& args, int stdin_fd, int stdout_fd,
                         bool own_group, std::string& error) {
  const std::string program = FindProgram("ffmpeg", error);
  if (program.empty()) return false;
  errors_ = std::tmpfile();
  int report[2];
  if (!errors_ || pipe2(report, O_CLOEXEC) != 0) {
    error = "cannot start ffmpeg: " + assets::ErrnoText(errno);
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int null_in = stdin_fd >= 0 ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int null_out = stdout_fd >= 0 ? -1 : open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int errors_fd = fileno(errors_);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Its own process group: a Ctrl-C at the terminal reaches the recorder
    // alone, which then ends ffmpeg itself. It dies with the process that
    // started it, even by SIGKILL, so that no ffmpeg goes on writing a file
    // nobody will join or commit.
    if (own_group) setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(stdin_fd >= 0 ? stdin_fd : null_in, STDIN_FILENO);
    dup2(stdout_fd >= 0 ? stdout_fd : null_out, STDOUT_FILENO);
    dup2(errors_fd, STDERR_FILENO);
    // What the recorder ignores or blocks, ffmpeg takes as a program does.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), argv.data(), environ);
    const int failure = errno;
    [[maybe_unused]] const ssize_t n = write(report[1], &failure, sizeof failure);
    _exit(127);
  }
  const int fork_error = errno;
  close(report[1]);
  if (null_in >= 0) close(null_in);
  if (null_out >= 0) close(null_out);
  if (pid_ < 0) {
    close(report[0]);
    pid_ = -1;
    error = "cannot start ffmpeg: " + assets::ErrnoText(fork_error);
    return false;
  }
  if (own_group) setpgid(pid_, pid_);
  int failure = 0;
  ssize_t n = 0;
  while ((n = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n > 0) {
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    error = "cannot run " + program + ": " + assets::ErrnoText(failure);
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
  path_ = path;
  shown_as_ = settings.shown_as;
  const int out = settings.stream ? OpenStream(path, error) : -1;
  const bool started =
      (out >= 0 || !settings.stream) &&
      Spawn(Arguments(path, settings), fds[0], out, settings.piece == Piece::kWhole, error);
  if (out >= 0) close(out);
  close(fds[0]);
  if (!started) {
    close(fds[1]);
    Abort();
    return false;
  }
  pipe_ = fds[1];
  fps_ = settings.fps;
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
  const std::string header = FrameStreamHeader(settings.width, settings.height, settings.fps);
  return Send(reinterpret_cast<const std::uint8_t*>(header.data()), header.size(), false, error);
}

bool VideoEncoder::KeyframeAt(const Settings& settings, std::uint64_t at) {
  return IsPartKeyframe(at, settings.lead, KeyframeGapFrames(settings));
}

bool VideoEncoder::Join(const std::vector<Part>& parts, const std::string& list_path,
                        const std::string& path, const Settings& settings, std::string& error) {
  Abort();
  stopped_ = settings.stopped;
  std::string list = "ffconcat version 1.0\n";
  // A time in milliseconds as the list takes it, in seconds.
  const auto seconds = [](const char* key, std::uint64_t ms) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %llu.%03llu\n", key,
                  static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return std::string(line);
  };
  for (const Part& part : parts) {
    list += "file " + ConcatQuoted("file:" + part.path) + "\n";
    // From the keyframe the lead ends at: nothing of the lead is read.
    if (part.lead_ms > 0) list += seconds("inpoint", part.lead_ms);
    // Up to its tail (frames have no B-frames to reorder them, so the cut by
    // decoding time is a cut by showing time), and its length as it is, not
    // as its container rounds it: the next part starts there.
    if (part.ms > 0) {
      list += seconds("outpoint", part.lead_ms + part.ms);
      list += seconds("duration", part.ms);
    }
  }
  std::FILE* file = std::fopen(list_path.c_str(), "w");
  const bool written = file && std::fwrite(list.data(), 1, list.size(), file) == list.size();
  if (!file || std::fclose(file) != 0 || !written) {
    error = assets::ErrnoText(errno);
    return false;
  }
  // The parts' packets as they are, one after the other; their times follow
  // on from each part's length, so every frame stays on the grid.
  std::vector<std::string> args = Preamble();
  args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", "file:" + list_path});
  if (HasCover(settings)) {
    AddCoverInput(args, settings);
  } else {
    args.insert(args.end(), {"-map", "0:v"});
  }
  args.insert(args.end(), {"-c", "copy"});
  AddCoverStream(args, settings);
  AddContainer(args, settings, true);
  args.push_back(OutputName(path, settings));
  path_ = path;
  shown_as_ = settings.shown_as;
  const int out = settings.stream ? OpenStream(path, error) : -1;
  const bool started = (out >= 0 || !settings.stream) && Spawn(args, -1, out, true, error);
  if (out >= 0) close(out);
  if (!started) {
    Abort();
    return false;
  }
  return Ended(error);
}

std::uint8_t* VideoEncoder::NewFrame() {
  newest_ = (newest_ + 1) % frames_.size();
  return frames_[newest_].get();
}

bool VideoEncoder::WriteFrame(std::uint64_t at, std::string& error) {
  const auto fps = static_cast<std::uint64_t>(fps_);
  const std::string head = FrameHead((at * 1000 * 2 / fps + 1) / 2, frame_bytes_);
  return Send(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), false, error) &&
         Send(frames_[newest_].get(), frame_bytes_, true, error);
}

bool VideoEncoder::Send(const std::uint8_t* data, std::size_t size, bool lend, std::string& error) {
  if (pipe_ < 0) {
    error = "ffmpeg is not running";
    return false;
  }
  while (size > 0) {
    ssize_t written = -1;
    if (lend && lend_) {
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
  if (line.empty() && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) {
    line = "the reader went away (" + assets::ErrnoText(EPIPE) + ")";
  } else if (line.empty()) {
    line = WIFEXITED(status) ? "ended with code " + std::to_string(WEXITSTATUS(status))
                             : "ended by signal " + std::to_string(WTERMSIG(status));
  }
  // ffmpeg names its output by the temporary or the pipe; the user named it otherwise.
  if (!shown_as_.empty()) {
    for (const std::string& name : {"file:" + path_, std::string("pipe:1"), path_}) {
      line = Replaced(line, name, shown_as_);
    }
  }
  // Said once, when the line already starts with the program's name (the loader's words).
  error = line.rfind("ffmpeg: ", 0) == 0 ? line : "ffmpeg: " + line;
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
