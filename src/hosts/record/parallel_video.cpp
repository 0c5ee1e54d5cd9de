// The parts of a video, each encoded by a process of its own: forked, followed
// through a pipe, and ended with its whole process group.
#include "parallel_video.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "assets/write_failure.h"
#include "video_parts.h"

namespace record {
namespace {

// The processors this process may run on.
int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// A part being encoded by a process of its own.
struct Part {
  pid_t pid = -1;
  int fd = -1;          // what it reports: a '.' a frame sent, then '!' and how it ended
  bool ended = false;   // its report is complete
  bool reaped = false;  // waited for
  int status = 0;
  std::string said;  // from the '!' on
};

class Parts {
 public:
  Parts(const SinkSettings& settings, VideoEncoder::Format format, const EncodeStretch& encode)
      : settings_(settings), format_(format), encode_(encode) {}

  // Each part of [0, total) plays the show in a process of its own (and its
  // own process group, with its ffmpeg, so that ending the group ends both),
  // writing a scratch file beside the output; ffmpeg then joins them there.
  std::string Run(int count, std::uint64_t total, const std::vector<std::uint64_t>& changes,
                  const std::string& cover) {
    const StagedOutput& output = *settings_.output;
    const auto fps = static_cast<std::uint64_t>(settings_.fps);
    const std::vector<PartPlan> plans = PlanParts(total, count, settings_.fps, changes);
    std::vector<std::unique_ptr<StagedOutput>> files;
    std::vector<VideoEncoder::Part> pieces;
    for (const PartPlan& plan : plans) {
      files.push_back(std::make_unique<StagedOutput>(output.program()));
      if (!files.back()->PrepareScratch(output, "part" + std::to_string(pieces.size()), error_)) {
        return error_;
      }
      const bool last = &plan == &plans.back();
      pieces.push_back({files.back()->path(), plan.lead * 1000 / fps,
                        last ? 0 : (plan.end - plan.begin) * 1000 / fps});
    }
    StagedOutput list(output.program());
    if (!list.PrepareScratch(output, "parts", error_)) return error_;

    std::vector<Part> parts;
    const pid_t parent = getpid();
    // A part's ffmpeg outlives a killed part by a moment; as the subreaper the
    // recorder inherits it and can wait for it before saying it has stopped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (std::size_t i = 0; i < pieces.size() && !Stopped(); ++i) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) {
        Fail("cannot start a recording process: " + assets::ErrnoText(errno));
        break;
      }
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        VideoEncoder::Settings video;
        video.piece = VideoEncoder::Piece::kPart;
        video.lead = plans[i].lead;
        video.tail = plans[i].tail;  // the join cuts it off at the end
        // The cores shared out: encoders side by side gain little from
        // threads of their own, which only wait on each other.
        const auto shares = static_cast<int>(pieces.size());
        video.threads = (Cores() + shares - 1) / shares;
        EncodePart(pieces[i].path, video, plans[i].begin, plans[i].end, fds[1], parent);
      }
      const int fork_error = errno;
      close(fds[1]);
      if (pid < 0) {
        close(fds[0]);
        Fail("cannot start a recording process: " + assets::ErrnoText(fork_error));
        break;
      }
      setpgid(pid, pid);
      Part part;
      part.pid = pid;
      part.fd = fds[0];
      parts.push_back(std::move(part));
    }
    if (error_.empty()) AwaitParts(parts, total);
    EndParts(parts);
    if (settings_.progress) std::fprintf(stderr, "\n");
    if (error_.empty() && !Stopped()) {
      VideoEncoder joiner;
      VideoEncoder::Settings whole;
      whole.format = format_;
      whole.stopped = [this] { return Stopped(); };
      whole.stream = output.direct();
      whole.shown_as = output.target();
      whole.cover = cover;
      std::string reason;
      if (!joiner.Join(pieces, list.path(), output.path(), whole, reason) &&
          !(reason.empty() && Stopped())) {
        Fail(reason);
      }
    }
    return error_;
  }

 private:
  bool Stopped() const { return settings_.stop_signal() != 0; }
  void Fail(const std::string& reason) {
    error_ = assets::CannotWrite(settings_.output->target(), reason);
  }

  // A part's process: a fresh play of the show for the frames [begin, end).
  // It leaves through _exit alone, so nothing of the parent's (its files, its
  // buffers) is undone or written twice.
  [[noreturn]] void EncodePart(const std::string& path, const VideoEncoder::Settings& video,
                               std::uint64_t begin, std::uint64_t end, int report, pid_t parent) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the recorder gone, nobody is left to join the parts
    if (getppid() != parent) _exit(1);
    std::string said;
    try {
      const std::string error = encode_(
          path, video, begin, end, [report] { WriteAll(report, "."); }, false);
      if (const int signal = settings_.stop_signal()) {
        said = "!S" + std::to_string(signal);
      } else {
        said = error.empty() ? "!O" : "!E" + error;
      }
    } catch (const std::exception& e) {
      said = std::string("!E") + assets::CannotWrite(settings_.output->target(), e.what());
    } catch (...) {
      said = "!E" + assets::CannotWrite(settings_.output->target(), "a recording process failed");
    }
    WriteAll(report, said);
    _exit(said == "!O" ? 0 : 1);
  }

  // Follows the parts to their ends, showing their progress. The first that
  // fails, or a stop, ends the wait: the others are then of no use.
  void AwaitParts(std::vector<Part>& parts, std::uint64_t total) {
    std::uint64_t sent = 0;
    int shown = -1;
    std::vector<pollfd> fds;
    std::vector<Part*> polled;
    while (!Stopped() && error_.empty()) {
      fds.clear();
      polled.clear();
      for (Part& part : parts) {
        if (part.fd < 0) continue;
        fds.push_back(pollfd{part.fd, POLLIN, 0});
        polled.push_back(&part);
      }
      if (fds.empty()) return;
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        Fail("cannot follow the recording processes: " + assets::ErrnoText(errno));
        return;
      }
      for (std::size_t i = 0; i < fds.size() && error_.empty() && !Stopped(); ++i) {
        if (fds[i].revents == 0) continue;
        Part& part = *polled[i];
        char buffer[4096];
        const ssize_t n = read(part.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
          for (ssize_t k = 0; k < n; ++k) {
            if (part.ended || buffer[k] == '!') {
              part.ended = true;
              part.said += buffer[k];
            } else {
              ++sent;
            }
          }
          continue;
        }
        close(part.fd);
        part.fd = -1;
        Reap(part);
        JudgePart(part);
      }
      if (settings_.progress && total > 0) {
        const int percent = static_cast<int>(sent * 100 / total);
        if (percent != shown) {
          shown = percent;
          DrawProgress(static_cast<double>(sent) / static_cast<double>(total),
                       static_cast<double>(sent) / static_cast<double>(settings_.fps));
        }
      }
    }
  }

  // Waits for a part's process; a stop ends the wait, and EndParts kills it.
  void Reap(Part& part) const {
    while (!part.reaped) {
      if (waitpid(part.pid, &part.status, 0) == part.pid) {
        part.reaped = true;
      } else if (errno != EINTR || Stopped()) {
        return;
      }
    }
  }

  // A part that failed fails the recording with its reason; one stopped by a
  // signal stops the recording as if the recorder had been.
  void JudgePart(const Part& part) {
    if (part.reaped && WIFEXITED(part.status) && WEXITSTATUS(part.status) == 0 &&
        part.said == "!O") {
      return;
    }
    if (const int signal = part.said.rfind("!S", 0) == 0 ? std::atoi(part.said.c_str() + 2) : 0;
        signal > 0) {
      if (!Stopped()) settings_.request_stop(signal);
      return;
    }
    if (part.said.rfind("!E", 0) == 0) {
      error_ = part.said.substr(2);
    } else if (part.reaped && WIFSIGNALED(part.status)) {
      Fail("a recording process ended by signal " + std::to_string(WTERMSIG(part.status)));
    } else {
      Fail("a recording process ended without finishing its part");
    }
  }

  // Every part's process group ended and its process waited for.
  static void EndParts(std::vector<Part>& parts) {
    // Every part is killed before any is waited for, so that a stop takes the
    // time of one part's ending, not the sum of them all.
    for (Part& part : parts) {
      if (part.fd >= 0) {
        close(part.fd);
        part.fd = -1;
      }
      // A part that ended by itself may have left its ffmpeg behind (a crash):
      // the whole group goes, and the recorder waits for all of it, since the
      // rest of the group has come to it as the subreaper.
      kill(-part.pid, SIGKILL);
      if (!part.reaped) kill(part.pid, SIGKILL);
    }
    for (Part& part : parts) {
      if (!part.reaped) {
        while (waitpid(part.pid, &part.status, 0) < 0 && errno == EINTR) {
        }
        part.reaped = true;
      }
      for (;;) {
        if (waitpid(-part.pid, nullptr, 0) < 0 && errno != EINTR) break;
      }
    }
  }

  const SinkSettings& settings_;
  VideoEncoder::Format format_;
  const EncodeStretch& encode_;
  std::string error_;
};

}  // namespace

int PartCount(const StagedOutput& output, std::uint64_t total) {
  // A name holding a line break cannot go into ffmpeg's list of parts.
  if (output.path().find_first_of("\r\n") != std::string::npos) return 1;
  return PartsFor(total, Cores());
}

std::string EncodeInParts(const SinkSettings& settings, VideoEncoder::Format format, int count,
                          std::uint64_t total, const std::vector<std::uint64_t>& changes,
                          const EncodeStretch& encode, const std::string& cover) {
  return Parts(settings, format, encode).Run(count, total, changes, cover);
}

}  // namespace record
