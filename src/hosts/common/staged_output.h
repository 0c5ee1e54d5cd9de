// The desktop programs' one whole-or-nothing writer: an output is written
// under a temporary name on its target's own file system and put in place
// only once complete, so that a failed or interrupted run leaves the file or
// folder it would have replaced exactly as it was. The temporaries are named
// after the program that makes them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace hosts {

class StagedOutput {
 public:
  enum class Shape { kFile, kFolder };

  // `program` names the temporaries this output makes outside its target's
  // folder, and inside a folder target.
  explicit StagedOutput(std::string program) : program_(std::move(program)) {}
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput() { Discard(); }

  // Checks, before anything plays, all that can be known of whether target
  // can be written and put in place, and makes the temporary. A symbolic
  // link, live or dangling, is written through to where it points. A target
  // that is a device or a FIFO (say /dev/stdout) is written directly; a FIFO
  // nobody reads is refused rather than waited on.
  bool Prepare(const std::string& target, Shape shape, std::string& error);

  // A folder output that replaces only the files it writes (a card folder),
  // leaving every other one, frames of an earlier recording too.
  void KeepOtherFiles() { keep_others_ = true; }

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
  const std::string& program() const { return program_; }
  bool direct() const { return direct_; }

  // Whether this and `other`, both prepared, are one file however spelled
  // (one place, or one inode through a hard link); and whether `file` is a
  // frame this folder output would replace.
  bool SameAs(const StagedOutput& other) const;
  bool HoldsFrame(const StagedOutput& file) const;

  // Puts the temporary in place. A file is renamed over the target; a frames
  // folder is renamed into place when new, and otherwise its frames are
  // swapped in one by one and swapped back should one fail, so the folder is
  // all new or all old.
  bool Commit(std::string& error);
  // Removes the temporary; the target is untouched.
  void Discard();

 private:
  bool CommitFolder(std::string& error);
  void Unlock();

  std::string program_;
  std::string target_;    // as the user named it
  std::string resolved_;  // what is replaced: absolute, links followed
  std::string path_;
  Shape shape_ = Shape::kFile;
  bool direct_ = false;
  bool pending_ = false;  // a temporary exists and is ours to remove
  bool exists_ = false;   // the target was there at Prepare
  bool inside_ = false;   // a folder's temporary is inside the existing target
  dev_t dev_ = 0, parent_dev_ = 0;
  ino_t ino_ = 0, parent_ino_ = 0;
  bool char_device_ = false;
  bool keep_others_ = false;
  // A direct FIFO held open, so its reader sees no early end; or a scratch
  // file, held under flock for the run's life so that no other run removes it.
  int hold_fd_ = -1;
  // A file's temporary, held under flock until it is in place or removed, so
  // that a later run can tell a killed run's leftover from a running one's.
  int lock_fd_ = -1;
};

// `bytes` as the file `target`, whole or not at all; false with the message.
bool WriteStagedFile(const std::string& program, const std::string& target,
                     std::span<const std::uint8_t> bytes, std::string& error);

// Files into the folder `folder` (made when it is not there), all new or all
// as they were; every other file there stays. False with the message, which
// names a file as it would stand in `folder`.
using NamedFile = std::pair<std::string, std::span<const std::uint8_t>>;
bool WriteStagedFolder(const std::string& program, const std::string& folder,
                       const std::vector<NamedFile>& files, std::string& error);

// A private folder of the program's in the temporary folder, taken away with
// all it holds when it goes. It is held under flock for its life, as a file's
// temporary is, and the next one made removes those a killed run left.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& program);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Empty when it could not be made, with why in error().
  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
  int lock_fd_ = -1;
};

}  // namespace hosts
