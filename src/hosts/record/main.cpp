// yulecard-record: plays the show on the virtual clock, far faster than real
// time, and records what it shows.
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "hosts/common/cli.h"
#include "hosts/common/desktop_start.h"
#include "hosts/common/signals.h"
#include "recorder.h"
#include "sinks.h"

namespace {

constexpr const char* kProgram = "yulecard-record";

// Codes of the options that have no short letter.
enum Option : int {
  kScale = 256,
  kFps,
  kKey,
  kAnswer,
  kUntil,
  kSnapshot,
  kSnapshotCanvas,
  kTrace,
  kNoLoop,
  kPoster,
};

std::string Help() {
  return "Usage: yulecard-record [OPTION]...\n"
         "Plays yulecard, the holiday greeting show, on a virtual clock far faster\n"
         "than real time, and records it. Without -o it only plays (and takes any\n"
         "--snapshot and --trace).\n"
         "\n"
         "Options:\n" +
         record::OutputHelp() +
         "      --scale=N          integer upscaling of the 640x480 canvas (default 1;\n"
         "                         2 for video, so that colour subsampling keeps single\n"
         "                         pixels)\n"
         "      --fps=N            frame rate of a video (default 25) or of PNG frames\n"
         "                         (default 50)\n"
         "      --no-loop          a GIF that plays once (by default it loops for ever)\n"
         "      --poster           open on the lit card (the screen at 10.58 s, all 33\n"
         "                         bulbs on) for 1 s before the show, and give an MP4\n"
         "                         it as its cover; snapshots and --trace keep the\n"
         "                         show's own time\n"
         "      --key=MS           a key press at virtual time MS (repeatable)\n"
         "      --answer=TEXT      a line typed at a prompt, in order (repeatable)\n"
         "      --until=MS         stop at virtual time MS, ending the show through its\n"
         "                         exit chain\n"
         "      --snapshot=MS=FILE the screen at virtual time MS as an indexed PNG of\n"
         "                         its own size and colour indices (repeatable)\n"
         "      --snapshot-canvas  snapshots on the 4:3 canvas at --scale instead\n"
         "      --trace=FILE       JSON Lines of waits, modes, palette loads, key checks\n"
         "                         and console text\n" +
         hosts::cli::SharedOptionsHelp() +
         "\n"
         "The show: a greeting in cycling colours, the fir tree SAPIN640.BMP, snow, 33\n"
         "light bulbs for about a minute and a half, snow and a closing greeting, about\n"
         "112 s of virtual time. A key (--key) during the lights ends it.\n"
         "\n" +
         hosts::cli::StartFolderHelp() +
         "\n"
         "Exit status: the show's (0 at its end or after a key during the lights; 1\n"
         "after a damaged driver file; 255 after Ctrl+Break at a prompt; 100-103 after\n"
         "a failed file or console operation, 100 also when a prompt finds no --answer\n"
         "left), else 1 when the recording failed or memory ran out, 2 for a bad\n"
         "command line or words the card cannot show, and 128 + the signal when a\n"
         "signal that ends a process stopped it (130 SIGINT, 143 SIGTERM, 129 SIGHUP).\n"
         "A failed or stopped recording leaves every file it names as it was.\n";
}

// The whole text has to be a decimal number that fits 64 bits: "12ms", "-5", "+5", " 5" and an
// empty value are all refused. For "12ms" `value` is already 12 when false comes back, so callers
// use it only after true.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// One of the recorder's own options into `options`: empty, or why its value is refused.
std::string TakeOption(record::Options& options, int code, std::string_view value) {
  std::uint64_t number = 0;
  switch (code) {
    case 'o':
      options.output = value;
      return "";
    case kKey:
      if (!ParseNumber(value, number)) return "--key needs a time in ms";
      options.keys_ms.push_back(number);
      return "";
    case kAnswer:
      options.answers.emplace_back(value);
      return "";
    case kUntil:
      if (!ParseNumber(value, number)) return "--until needs a time in ms";
      options.until_ms = number;
      return "";
    case kSnapshot: {
      const auto eq = value.find('=');
      if (eq == std::string_view::npos || !ParseNumber(value.substr(0, eq), number) ||
          eq + 1 == value.size()) {
        return "--snapshot needs MS=FILE.png";
      }
      options.snapshots.emplace_back(number, std::string(value.substr(eq + 1)));
      return "";
    }
    case kSnapshotCanvas:
      options.snapshot_canvas = true;
      return "";
    case kTrace:
      options.trace = value;
      return "";
    case kNoLoop:
      options.loop = false;
      return "";
    case kPoster:
      options.poster = true;
      return "";
    case kScale:
      if (!ParseNumber(value, number) || number < 1 || number > 8) {
        return "--scale needs a whole number from 1 to 8";
      }
      options.scale = static_cast<int>(number);
      return "";
    case kFps:
      if (!ParseNumber(value, number) || number < 1 || number > 240) {
        return "--fps needs a whole number from 1 to 240";
      }
      options.fps = static_cast<int>(number);
      return "";
    default:
      return "unknown option";
  }
}

bool EndsInPng(const std::string& name) {
  // Without this, size() - 4 would wrap round for a shorter name and substr would throw.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  // Lower case for the comparison, so that shot.PNG passes. The inner cast matters because tolower
  // is undefined for a negative char, which bytes beyond ASCII can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

}  // namespace

int main(int argc, char** argv) {
  record::Options options;
  hosts::cli::Common common;
  const hosts::cli::Program program{kProgram,
                                    Help(),
                                    {
                                        {"output", required_argument, nullptr, 'o'},
                                        {"scale", required_argument, nullptr, kScale},
                                        {"fps", required_argument, nullptr, kFps},
                                        {"key", required_argument, nullptr, kKey},
                                        {"answer", required_argument, nullptr, kAnswer},
                                        {"until", required_argument, nullptr, kUntil},
                                        {"snapshot", required_argument, nullptr, kSnapshot},
                                        {"snapshot-canvas", no_argument, nullptr, kSnapshotCanvas},
                                        {"trace", required_argument, nullptr, kTrace},
                                        {"no-loop", no_argument, nullptr, kNoLoop},
                                        {"poster", no_argument, nullptr, kPoster},
                                    }};
  if (const auto code =
          hosts::cli::Parse(argc, argv, program, common, [&](int option, const char* value) {
            return TakeOption(options, option, value ? value : "");
          })) {
    return *code;
  }
  // A name that asks for no kind of output is a bad command line, refused
  // before anything plays or is written.
  if (const std::string refusal = record::OutputRefusal(options.output); !refusal.empty()) {
    std::fprintf(stderr, "yulecard-record: %s\n", refusal.c_str());
    return 2;
  }
  // A snapshot is a PNG file; a name ending in / is left to the staging's
  // word that a file is meant.
  for (const auto& [at, name] : options.snapshots) {
    if (!name.ends_with('/') && !EndsInPng(name)) {
      std::fprintf(stderr,
                   "yulecard-record: cannot tell what to write to %s: a snapshot is a .png file\n",
                   name.c_str());
      return 2;
    }
  }
  // A signal that ends a process (SIGINT, SIGTERM, SIGHUP, ...) stops the recording and leaves
  // every file as it was; a blocked write to ffmpeg returns, since the handler does not restart it.
  const std::optional<hosts::DesktopStart> start =
      hosts::StartDesktop(kProgram, common, hosts::BlockedCalls::kReturn);
  if (!start) return 2;
  options.program = kProgram;
  options.card = start->card;
  options.start = start->place;
  options.progress = isatty(STDERR_FILENO) != 0;
  options.stop_signal = hosts::CaughtSignal;
  options.request_stop = hosts::NoteSignal;
  record::Outcome outcome;
  try {
    outcome = record::Record(options, record::DesktopFormats());
  } catch (const std::bad_alloc&) {
    // The session has unwound by now: every temporary it staged is gone.
    std::fprintf(
        stderr, "%syulecard-record: out of memory while %s%s\n", options.progress ? "\n" : "",
        options.output.empty() ? "playing the show" : "recording ", options.output.c_str());
    return 1;
  }
  if (outcome.stopped_by != 0) {
    std::fprintf(stderr, "%syulecard-record: %s\n", options.progress ? "\n" : "",
                 record::StoppedText(outcome).c_str());
    return outcome.exit_code;
  }
  if (!outcome.error.empty()) {
    std::fprintf(stderr, "yulecard-record: %s\n", outcome.error.c_str());
    return 1;
  }
  if (!options.output.empty()) {
    std::fprintf(stderr, "yulecard-record: %s\n",
                 record::RecordedText(outcome, options.output).c_str());
  } else if (options.snapshots.empty() && options.trace.empty()) {
    std::fprintf(stderr,
                 "yulecard-record: played the show on the virtual clock; nothing recorded: give "
                 "-o FILE\n");
  }
  return outcome.exit_code;
}
