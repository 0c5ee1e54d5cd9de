// Outputs written under a temporary name beside their target and renamed into
// place only once complete, so that a failed or interrupted recording leaves
// the file it would have replaced exactly as it was.
#pragma once

#include <string>

namespace record {

class StagedOutput {
 public:
  enum class Shape { kFile, kFolder };

  StagedOutput() = default;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput() { Discard(); }

  // Checks that target can be written and makes the temporary beside it. A
  // target that is a device or a FIFO (say /dev/stdout) is written directly;
  // a FIFO nobody reads is refused rather than waited on.
  bool Prepare(const std::string& target, Shape shape, std::string& error);

  // A scratch file beside the temporary of `beside` (in the temporary folder
  // when `beside` is written directly), for work that goes into it, locked
  // for its life; Discard removes it like a temporary, and it is never
  // committed.
  bool PrepareScratch(const StagedOutput& beside, const std::string& tag, std::string& error);

  // Removes the scratch files of this output's target that no run holds: a
  // killed run's (a run's own are locked for its life).
  void RemoveLeftScratch() const;

  // Where the writer writes: the temporary, or the target itself when direct.
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  bool direct() const { return direct_; }

  // Renames the temporary into place (a folder's files into an existing
  // folder, replacing frames an earlier recording left there).
  bool Commit(std::string& error);
  // Removes the temporary; the target is untouched.
  void Discard();

 private:
  bool CommitFolder(std::string& error);

  std::string target_;    // as the user named it
  std::string resolved_;  // what the rename replaces (a symbolic link's target)
  std::string path_;
  Shape shape_ = Shape::kFile;
  bool direct_ = false;
  bool pending_ = false;  // a temporary exists and is ours to remove
  // A direct FIFO held open, so its reader sees no early end; or a scratch
  // file, held under flock for the run's life so that no other run removes it.
  int hold_fd_ = -1;
};

}  // namespace record
