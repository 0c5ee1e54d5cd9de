// yulecard-make's table of output kinds, and the card folder, the recording
// and the still, which the recorder makes.
#include "outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "assets/card_words.h"
#include "hosts/common/help_text.h"
#include "hosts/common/show_files.h"
#include "hosts/common/signals.h"
#include "hosts/common/staged_output.h"
#include "hosts/common/start_dir.h"
#include "hosts/record/recorder.h"
#include "hosts/record/sinks.h"
#include "html_card.h"
#include "show/show_timeline.h"

namespace make {

// Gives back 1, so a caller can report and leave in one statement, `return Fail(error)`. Refused
// command lines take 2 instead, through Refuse in main.cpp.
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// The Outcome is filled only as far as StoppedText needs, so a stop outside a recording is worded
// like one inside it. SIGINT, signal 2, gives 130.
int Stopped(int signal) {
  record::Outcome outcome;
  outcome.stopped_by = signal;
  std::fprintf(stderr, "%s: %s\n", kProgram, record::StoppedText(outcome).c_str());
  return 128 + signal;
}

namespace {

namespace fs = std::filesystem;

// The dot stays in the result: "Card.PNG" gives ".png", and a name without an extension gives an
// empty string. The cast to unsigned char matters because tolower is undefined for negative
// values.
std::string LowerExtension(const std::string& output) {
  std::string ext = fs::path(output).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// A card folder: SAPIN640.BMP in OUT, the folder made when it is not there.
bool IsFolder(const std::string& output) {
  // With an error code, is_directory answers false for a missing path and does not throw. A folder
  // yet to be made is therefore recognised only by its trailing slash.
  std::error_code ec;
  return output.ends_with('/') || fs::is_directory(output, ec);
}

// The card's files in `folder` (named as the user gave it), all new or all as
// they were; every other file there stays.
bool WriteCardFolder(const MadeCard& card, const fs::path& folder, std::string& error) {
  std::vector<hosts::NamedFile> files = {{hosts::kPictureFileName, card.picture}};
  // Without words the list holds the picture alone, which is why a WORDS.TXT already in the folder
  // survives.
  if (!card.words.empty()) files.emplace_back(assets::kWordsFileName, card.words);
  return hosts::WriteStagedFolder(kProgram, folder.string(), files, error);
}

int WriteFolder(const MadeCard& card, const OutputOptions& options) {
  std::string error;
  if (!WriteCardFolder(card, options.output, error)) return Fail(error);
  return 0;
}

// Plays the card on the virtual clock as yulecard-record does, from a copy of
// the card folder, taking stop signals as it does.
std::optional<record::Outcome> RecordCard(const MadeCard& card, record::Options& options,
                                          const std::string& output, std::string& error) {
  // `output` serves only for the wording of this message; where the recording or snapshot goes is
  // set by the caller in `options`.
  const std::optional<fs::path> data = DataFolder(output, error);
  if (!data) return std::nullopt;
  // Must outlive the call to Record below, as the show starts from the files in this folder.
  const hosts::ScratchFolder folder(kProgram);
  if (!folder.error().empty()) {
    error = folder.error();
    return std::nullopt;
  }
  if (!WriteCardFolder(card, folder.path(), error)) return std::nullopt;
  options.program = kProgram;
  // value() relies on DataFolder having returned a folder that holds the driver file.
  options.start = {folder.path(), hosts::FindFile(*data, hosts::kDriverFileName).value()};
  options.card = card.played;
  hosts::CatchSignals(hosts::BlockedCalls::kReturn);
  options.stop_signal = hosts::CaughtSignal;
  options.request_stop = hosts::NoteSignal;
  return record::Record(options, record::DesktopFormats());
}

// The exit status for a recording that did not finish, after saying why.
std::optional<int> Unfinished(const std::optional<record::Outcome>& outcome, bool progress,
                              const std::string& error) {
  // No outcome means the recorder was never started, and `error` says why. A stop is looked at
  // before the outcome's own error, so it keeps its signal's exit status. An empty return means
  // the caller may use the outcome.
  if (!outcome) return Fail(error);
  if (outcome->stopped_by != 0) {
    // A progress line may still be open on the terminal; the newline keeps the message off its
    // end.
    std::fprintf(stderr, "%s%s: %s\n", progress ? "\n" : "", kProgram,
                 record::StoppedText(*outcome).c_str());
    return outcome->exit_code;
  }
  if (!outcome->error.empty()) return Fail(outcome->error);
  return std::nullopt;
}

// A recording is a file of a kind the recorder writes.
bool IsRecording(const std::string& output) {
  std::string refusal;
  // The refusal text is dropped: a name the recorder does not take may still match a later row of
  // Kinds().
  const record::OutputKind* kind = record::KindOf(output, record::DesktopFormats().kinds, refusal);
  return kind && kind->shape == hosts::StagedOutput::Shape::kFile;
}

// Filters by the same shape as IsRecording, so the help and the refusals name just the extensions
// that are accepted.
std::string RecordingNames() {
  std::vector<std::string> names;
  for (const record::OutputKind& kind : record::DesktopFormats().kinds) {
    if (kind.shape == hosts::StagedOutput::Shape::kFile) names.emplace_back(kind.extension);
  }
  return "a " + record::Listed(names) + " name";
}

int WriteRecording(const MadeCard& card, const OutputOptions& options) {
  const std::string& output = options.output;
  record::Options recording;
  recording.output = output;
  recording.loop = options.loop;
  recording.poster = options.poster;
  // Progress is shown only on a terminal, so a redirected stderr gets plain messages.
  recording.progress = isatty(STDERR_FILENO) != 0;
  std::string error;
  const std::optional<record::Outcome> outcome = RecordCard(card, recording, output, error);
  if (const auto code = Unfinished(outcome, recording.progress, error)) return *code;
  std::fprintf(stderr, "%s: %s\n", kProgram, record::RecordedText(*outcome, output).c_str());
  return outcome->exit_code;
}

bool IsStill(const std::string& output) {
  return LowerExtension(output) == ".png";
}

int WriteStill(const MadeCard& card, const OutputOptions& given) {
  const std::string& output = given.output;
  record::Options options;
  // No recording output is set, only a snapshot. The run ends 20 ms of show time after it: with
  // the lit screen at 10.58 s, at 10.60 s.
  options.snapshots = {{show::kAllLitMs, output}};
  options.until_ms = show::kAllLitMs + 20;
  std::string error;
  const std::optional<record::Outcome> outcome = RecordCard(card, options, output, error);
  if (const auto code = Unfinished(outcome, false, error)) return *code;
  std::fprintf(stderr, "%s: %s, the screen at %.2f s of show with all 33 bulbs lit\n", kProgram,
               output.c_str(), static_cast<double>(show::kAllLitMs) / 1000.0);
  return 0;
}

bool IsPage(const std::string& output) {
  return LowerExtension(output) == ".html";
}

// The first that matches writes, so a folder named card.gif is a card folder.
const std::vector<OutputKind>& Kinds() {
  // Built on the first call and kept until exit, so the pointers KindOf hands out stay valid.
  static const std::vector<OutputKind> kinds = {
      {"a card folder (SAPIN640.BMP, and WORDS.TXT when texts are given)",
       "a name ending in / or an existing folder", IsFolder, WriteFolder, true},
      {"the card recorded as yulecard-record records it", RecordingNames(), IsRecording,
       WriteRecording, false},
      {"the screen with all 33 bulbs lit, to check a crop against them", "a .png name", IsStill,
       WriteStill, false},
      {"the one-file card, which plays in a browser from disk", "a .html name", IsPage,
       WriteHtmlCard, false},
  };
  return kinds;
}

}  // namespace

// Works like WriteStill, but into a scratch folder, and reads the PNG back before that folder goes
// out of scope.
std::optional<Bytes> LitCardPng(const MadeCard& card, const std::string& output,
                                std::string& error) {
  const hosts::ScratchFolder folder(kProgram);
  if (!folder.error().empty()) {
    error = folder.error();
    return std::nullopt;
  }
  const fs::path still = folder.path() / "lit.png";
  record::Options options;
  options.snapshots = {{show::kAllLitMs, still.string()}};
  options.until_ms = show::kAllLitMs + 20;
  const std::optional<record::Outcome> outcome = RecordCard(card, options, output, error);
  if (outcome && outcome->error.empty() && outcome->stopped_by == 0) {
    std::ifstream in(still, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stream buffer iterators do not set the stream's state, so `in` tells whether the file
    // opened, and the empty check catches one with nothing in it.
    if (in && !bytes.empty()) return bytes;
  }
  // The recorder's reason comes first, then one left by RecordCard. The general sentence covers
  // the rest, such as a stop by a signal, which leaves no error text.
  if (outcome && !outcome->error.empty()) error = outcome->error;
  if (error.empty()) error = "cannot make " + output + ": its poster could not be made";
  return std::nullopt;
}

// The answer depends on the disk as well as the name: "card.gif" is a recording until a folder of
// that name exists.
const OutputKind* KindOf(const std::string& output) {
  for (const OutputKind& kind : Kinds()) {
    if (kind.matches(output)) return &kind;
  }
  return nullptr;
}

bool CheckOutput(const OutputKind& kind, const std::string& output, hosts::StagedOutput& held,
                 std::string& error) {
  const fs::path normal = fs::path(output).lexically_normal();
  // A trailing slash leaves an empty filename, so two steps up are needed: "cards/new/" goes
  // through "cards/new" to "cards". A bare "card.gif" has an empty parent, meaning the current
  // folder.
  const fs::path parent =
      normal.filename().empty() ? normal.parent_path().parent_path() : normal.parent_path();
  std::error_code ec;
  // Nothing can be tried yet when the parent is missing, so the name is accepted here and any
  // failure shows when the folder is written.
  if (kind.folder && !parent.empty() && !fs::is_directory(parent, ec)) return true;
  if (!held.Prepare(
          output,
          kind.folder ? hosts::StagedOutput::Shape::kFolder : hosts::StagedOutput::Shape::kFile,
          error)) {
    return false;
  }
  if (!held.direct()) held.Discard();  // a temporary of its own is made when writing
  return true;
}

// WORDS.TXT is listed even for a card without words, so main's comparison with the photo covers
// more than may be written.
std::vector<fs::path> FilesWritten(const OutputKind& kind, const std::string& output) {
  if (!kind.folder) return {output};
  return {fs::path(output) / hosts::kPictureFileName, fs::path(output) / assets::kWordsFileName};
}

std::string KindsList() {
  std::vector<std::string> names;
  for (const OutputKind& kind : Kinds()) names.push_back(kind.when);
  return record::Listed(names);
}

std::string KindsHelp() {
  std::string lines;
  for (const OutputKind& kind : Kinds()) {
    // Column 25 is where the option texts in main's Help() begin; continuation lines go two
    // further in.
    lines +=
        hosts::Wrapped(std::string(25, ' '), kind.when + ": " + kind.what, std::string(27, ' '));
  }
  return lines;
}

// The message names both places searched. lexically_normal tidies the second path as text, without
// asking the disk.
std::optional<fs::path> DataFolder(const std::string& output, std::string& error) {
  const fs::path program = hosts::ProgramFolder();
  std::optional<fs::path> folder = hosts::FindDataFolder(program);
  if (!folder) {
    error = "cannot make " + output + ": the show's driver file " + hosts::kDriverFileName +
            " is not installed beside " + kProgram + " (in " + program.string() + " or " +
            (program / YULE_DATA_FROM_BIN).lexically_normal().string() + ")";
  }
  return folder;
}

}  // namespace make
