// yulecard-make: makes a card from a photo (or from our painted picture) and
// words of one's own: a card folder, a recording, a still or the one-file
// card, each written whole or not at all.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "assets/card_picture.h"
#include "assets/card_words.h"
#include "assets/picture_check.h"
#include "assets/sapin_painter.h"
#include "assets/write_failure.h"
#include "hosts/common/card_for.h"
#include "hosts/common/cli.h"
#include "hosts/common/show_files.h"
#include "hosts/common/signals.h"
#include "hosts/common/start_dir.h"
#include "hosts/record/recorder.h"
#include "hosts/record/sinks.h"
#include "hosts/record/staging.h"
#include "photo_decoder.h"
#include "show/card.h"

namespace {

constexpr const char* kProgram = "yulecard-make";

enum Option : int {
  kPhoto = 256,
  kCrop,
  kPlace,
  kSnow,
  kNoLoop,
};

struct Options {
  std::optional<std::filesystem::path> photo;
  std::string output;
  assets::PictureOptions picture;
  bool picture_options_given = false;
  bool loop = true;  // a GIF plays again and again; false: once
};

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, reason.c_str(),
               kProgram);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// What the card is made of, once: every kind of output writes from it.
struct Card {
  Bytes picture;      // SAPIN640.BMP
  Bytes words;        // WORDS.TXT; empty when no text is given
  show::Card played;  // the words as the show plays them
};

// The texts given on the command line, checked as yulecard checks them, into
// the card's words and its words file. Returns the one-line refusal, or empty.
std::string TakeTexts(const hosts::cli::Common& common, Card& card) {
  std::string file;
  for (assets::CardTextId id : assets::kCardTextIds) {
    const auto& given = common.card_texts[static_cast<std::size_t>(id)];
    if (!given) continue;
    std::vector<std::string> lines;
    for (const std::string& line : *given) lines.push_back(hosts::NormalizedNfc(line));
    const std::string key = assets::CardTextKey(id);
    if (std::string refusal =
            assets::TakeCardText(lines, "--" + key, assets::TextOf(card.played, id));
        !refusal.empty()) {
      return refusal;
    }
    // An empty text is one bare key; the file's reader takes one blank after
    // the colon, so a line's own leading blanks survive.
    if (!assets::TextOf(card.played, id)->empty()) {
      for (const std::string& line : lines) file += key + (line.empty() ? ":" : ": " + line) + "\n";
    } else {
      file += key + ":\n";
    }
  }
  if (!file.empty()) {
    file = "# yulecard card words\n" + file;
    card.words.assign(file.begin(), file.end());
  }
  return "";
}

std::optional<Bytes> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string LowerExtension(const std::string& output) {
  std::string ext = fs::path(output).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// A card folder: SAPIN640.BMP in OUT, the folder made when it is not there.
bool IsFolder(const std::string& output) {
  std::error_code ec;
  return output.ends_with('/') || fs::is_directory(output, ec);
}

// `bytes` into the file `path`, for a staged output's temporary.
bool WriteBytes(const std::string& path, const Bytes& bytes, int& failure) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    failure = errno;
    return false;
  }
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  failure = errno;
  errno = 0;
  if (std::fclose(out) != 0 && written) failure = errno;
  return written && failure == 0;
}

// The card's files in `folder` (named as the user gave it), all new or all as
// they were: both are written into a temporary folder on the folder's own
// file system and swapped in together; every other file there stays. The
// folders it leads through are made when they are not there, and taken away
// again when the write fails.
bool WriteCardFolder(const Card& card, const fs::path& folder, std::string& error) {
  std::error_code ec;
  // The outermost folder this makes, to take away again when the write fails.
  fs::path made;
  const fs::path normal = folder.lexically_normal();
  const fs::path parent =
      normal.filename().empty() ? normal.parent_path().parent_path() : normal.parent_path();
  for (fs::path p = parent; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (fs::exists(p, ec)) break;
    made = p;
  }
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) {
    error = assets::CannotWrite(folder.string(), ec.message());
    return false;
  }
  record::StagedOutput staged;
  staged.KeepOtherFiles();
  bool written = staged.Prepare(folder.string(), record::StagedOutput::Shape::kFolder, error);
  int failure = 0;
  // Named as they would stand in the user's folder, not in the temporary one.
  if (written && !WriteBytes((fs::path(staged.path()) / hosts::kPictureFileName).string(),
                             card.picture, failure)) {
    error = assets::CannotWrite((folder / hosts::kPictureFileName).string(), failure);
    written = false;
  }
  if (written && !card.words.empty() &&
      !WriteBytes((fs::path(staged.path()) / assets::kWordsFileName).string(), card.words,
                  failure)) {
    error = assets::CannotWrite((folder / assets::kWordsFileName).string(), failure);
    written = false;
  }
  if (written) written = staged.Commit(error);
  if (!written) {
    staged.Discard();
    if (!made.empty()) fs::remove_all(made, ec);  // nothing left behind
  }
  return written;
}

// One file, whole or not at all, through the recorder's staging: the same
// checks before anything is written, and a temporary within the name's limit.
bool WriteWholeOutput(const std::string& output, const Bytes& bytes, std::string& error) {
  record::StagedOutput staged;
  if (!staged.Prepare(output, record::StagedOutput::Shape::kFile, error)) return false;
  int failure = 0;
  if (!WriteBytes(staged.path(), bytes, failure)) {
    error = assets::CannotWrite(output, failure);
    return false;
  }
  return staged.Commit(error);
}

int WriteFolder(const Card& card, const Options& options) {
  const std::string& output = options.output;
  std::string error;
  if (!WriteCardFolder(card, output, error)) return Fail(error);
  return 0;
}

// A private folder for the card the recorder plays, taken away when done.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::error_code ec;
    std::string name = (fs::temp_directory_path(ec) / "yulecard-make-XXXXXX").string();
    if (ec) name = "/tmp/yulecard-make-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      error_ = "cannot make a temporary folder in " + fs::path(name).parent_path().string() + ": " +
               assets::ErrnoText(errno);
      return;
    }
    path_ = fs::absolute(name, ec);
  }
  ~TemporaryFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  fs::path path_;
  std::string error_;
};

// The data folder the show's driver file and the card's player lie in: the
// build's run folder, or share/yulecard when installed.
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

// Plays the card on the virtual clock as yulecard-record does, from a copy of
// the card folder, taking stop signals as it does.
std::optional<record::Outcome> RecordCard(const Card& card, record::Options& options,
                                          const std::string& output, std::string& error) {
  const std::optional<fs::path> data = DataFolder(output, error);
  if (!data) return std::nullopt;
  const TemporaryFolder folder;
  if (!folder.error().empty()) {
    error = folder.error();
    return std::nullopt;
  }
  if (!WriteCardFolder(card, folder.path(), error)) return std::nullopt;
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
  if (!outcome) return Fail(error);
  if (outcome->stopped_by != 0) {
    std::fprintf(stderr, "%s%s: %s\n", progress ? "\n" : "", kProgram,
                 record::StoppedText(*outcome).c_str());
    return outcome->exit_code;
  }
  if (!outcome->error.empty()) return Fail(outcome->error);
  return std::nullopt;
}

bool IsRecording(const std::string& output) {
  const std::string ext = LowerExtension(output);
  return ext == ".gif" || ext == ".mp4" || ext == ".webm";
}

int WriteRecording(const Card& card, const Options& options) {
  const std::string& output = options.output;
  record::Options recording;
  recording.output = output;
  recording.loop = options.loop;
  recording.progress = isatty(STDERR_FILENO) != 0;
  std::string error;
  const std::optional<record::Outcome> outcome = RecordCard(card, recording, output, error);
  if (const auto code = Unfinished(outcome, recording.progress, error)) return *code;
  std::fprintf(stderr, "%s: %s\n", kProgram, record::RecordedText(*outcome, output).c_str());
  return outcome->exit_code;
}

// When every bulb is lit: the first lighting puts a white bulb at each of the
// 33 places one after the other with no wait between, at 10.28 s of the show,
// and then waits 600 ms before the colour cycle begins. Midway through that
// wait the screen holds the picture with all 33 bulbs white on it. The opening
// greeting before it takes as long whatever its words, so the time holds for
// every card.
constexpr std::uint64_t kAllLitMs = 10580;

bool IsStill(const std::string& output) {
  return LowerExtension(output) == ".png";
}

int WriteStill(const Card& card, const Options& given) {
  const std::string& output = given.output;
  record::Options options;
  options.snapshots = {{kAllLitMs, output}};
  options.until_ms = kAllLitMs + 20;
  std::string error;
  const std::optional<record::Outcome> outcome = RecordCard(card, options, output, error);
  if (const auto code = Unfinished(outcome, false, error)) return *code;
  std::fprintf(stderr, "%s: %s, the screen at %.2f s of show with all 33 bulbs lit\n", kProgram,
               output.c_str(), static_cast<double>(kAllLitMs) / 1000.0);
  return 0;
}

// The one-file card: the card player with the card's words and picture in
// its data element, which the page reads before it plays.
constexpr const char* kPlayerFileName = "yulecard-card.html";
// The element of the player's data (the fir tree, as built), whose contents
// a card replaces with its own.
constexpr std::string_view kCardDataPlace =
    R"(<script id="yulecard-card-data" type="application/json">)";
constexpr std::string_view kCardDataEnd = "</script>";
constexpr std::size_t kMaxCardBytes = 1024 * 1024;

std::string Base64(const Bytes& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? bytes[i + 2] : 0);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

// zlib's format, which the page's DecompressionStream('deflate') reads.
std::optional<Bytes> Deflated(const Bytes& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes packed(size);
  if (compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) {
    return std::nullopt;
  }
  packed.resize(size);
  return packed;
}

bool IsPage(const std::string& output) {
  const std::string ext = LowerExtension(output);
  return ext == ".html";
}

int WritePage(const Card& card, const Options& options) {
  const std::string& output = options.output;
  std::string error;
  const std::optional<fs::path> data = DataFolder(output, error);
  if (!data) return Fail(error);
  const fs::path player_path = *data / kPlayerFileName;
  const std::optional<Bytes> player = ReadBytes(player_path);
  if (!player) {
    return Fail("cannot make " + output + ": the card's player " + kPlayerFileName +
                " is not installed beside " + hosts::kDriverFileName + " in " + data->string() +
                "; build it with bash web/build, then build again");
  }
  std::string html(player->begin(), player->end());
  const std::size_t at = html.find(kCardDataPlace);
  if (at == std::string::npos || html.find(kCardDataPlace, at + 1) != std::string::npos ||
      html.find(kCardDataEnd, at) == std::string::npos) {
    return Fail("cannot make " + output + ": " + player_path.string() +
                " has not the one place for the card's data a card player has");
  }
  const std::optional<Bytes> picture = Deflated(card.picture);
  if (!picture) return Fail("cannot make " + output + ": the picture could not be compressed");
  std::string json = "{";
  if (!card.words.empty()) json += "\"words\":\"" + Base64(card.words) + "\",";
  json += "\"picture\":\"" + Base64(*picture) + "\"}";
  const std::size_t contents = at + kCardDataPlace.size();
  html.replace(contents, html.find(kCardDataEnd, contents) - contents, json);
  if (html.size() > kMaxCardBytes) {
    return Fail("cannot make " + output + ": it would be " + std::to_string(html.size()) +
                " bytes, more than the 1 MiB (1048576 bytes) a card may be; a photo with " +
                "less fine detail, or --snow none, packs smaller");
  }
  if (!WriteWholeOutput(output, Bytes(html.begin(), html.end()), error)) return Fail(error);
  std::fprintf(stderr, "%s: %s, %zu bytes\n", kProgram, output.c_str(), html.size());
  return 0;
}

// The kinds of output, told apart by the name given to -o; the first that
// matches writes, so a folder named card.gif is a card folder.
struct OutputKind {
  const char* what;  // what is written
  const char* when;  // which names ask for it
  bool (*matches)(const std::string& output);
  int (*write)(const Card& card, const Options& options);  // the exit status
};

constexpr OutputKind kOutputKinds[] = {
    {"a card folder (SAPIN640.BMP, and WORDS.TXT when texts are given)",
     "a name ending in / or an existing folder", IsFolder, WriteFolder},
    {"the card recorded as yulecard-record records it", "a .gif, .mp4 or .webm name", IsRecording,
     WriteRecording},
    {"the screen with all 33 bulbs lit, to check a crop against them", "a .png name", IsStill,
     WriteStill},
    {"the one-file card, which plays in a browser from disk", "a .html name", IsPage, WritePage},
};

const OutputKind* KindOf(const std::string& output) {
  for (const OutputKind& kind : kOutputKinds) {
    if (kind.matches(output)) return &kind;
  }
  return nullptr;
}

// The names that ask for an output, for the refusal of any other.
std::string KindsList() {
  std::string list;
  const std::size_t count = std::size(kOutputKinds);
  for (std::size_t i = 0; i < count; ++i) {
    list += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::string(kOutputKinds[i].when);
  }
  return list;
}

// One line a kind, wrapped within 79 columns, its further lines indented.
std::string KindsHelp() {
  const std::string indent(25, ' ');
  std::string lines;
  for (const OutputKind& kind : kOutputKinds) {
    std::string line = indent;
    bool first = true;
    const std::string text = std::string(kind.when) + ": " + kind.what;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find(' ', at), text.size());
      const std::string word = text.substr(at, end - at);
      if (!first && line.size() + 1 + word.size() > 79) {
        lines += line + "\n";
        line = indent + "  " + word;
      } else {
        line += (first ? "" : " ") + word;
      }
      first = false;
      at = end + 1;
    }
    lines += line + "\n";
  }
  return lines;
}

std::string Help() {
  return std::string(
             "Usage: yulecard-make [OPTION]... -o OUT\n"
             "Makes a yulecard card: the show's picture SAPIN640.BMP from a photo of yours\n"
             "(or our painted fir tree), with the snow and the 33 light bulbs laid out for\n"
             "it, and the greetings' words of your own. Play a card folder with\n"
             "yulecard --dir OUT, open a card.html in a browser.\n"
             "\n"
             "Options:\n"
             "  -o, --output=OUT       where the card goes, told by its name:\n") +
         KindsHelp() +
         "      --photo=FILE       the photo (JPEG, PNG, WebP, HEIF, AVIF or TIFF);\n"
         "                         without it the card has our painted fir tree\n"
         "      --crop=WHERE       the 4:3 part of the photo to use: center (default),\n"
         "                         top, bottom (the largest 4:3 rectangle there), or\n"
         "                         X,Y,W (the rectangle W pixels wide, 3/4 W high, with\n"
         "                         its top-left corner at X,Y of the upright photo)\n"
         "      --place=HOW        frame (default): the photo framed on the left of the\n"
         "                         painted scene, the bulbs on its fir tree; full: the\n"
         "                         photo is the whole picture, under the bulbs\n"
         "      --snow=WHERE       dark (default): snow falls over the photo's darkest\n"
         "                         tones as over the night; none: not over the photo\n"
         "      --no-loop          a GIF that plays once (by default it loops for ever)\n"
         "      --opening-lead=TEXT, --opening-text=TEXT,\n"
         "      --closing-lead=TEXT, --closing-text=TEXT\n"
         "                         words of your own, as yulecard takes them: the\n"
         "                         opening greeting's first text and the text its\n"
         "                         particles form, and the closing greeting's. Each\n"
         "                         option gives one line and may come up to 3 times; a\n"
         "                         line holds up to 38 characters of code page 437; an\n"
         "                         empty TEXT alone leaves that text out. A card folder\n"
         "                         keeps them in WORDS.TXT\n"
         "  -h, --help             this text\n"
         "  -V, --version          the version and licence\n"
         "\n"
         "Nothing is written when the photo, a text or an option is refused; each file\n"
         "appears whole or not at all. Nothing of the photo's file but its pixels\n"
         "reaches the card: no EXIF data, no location, no file name. Without texts, a\n"
         "WORDS.TXT already in a card folder is left as it is.\n"
         "\n"
         "Exit status: 0 when the card was written, 1 when the photo could not be used\n"
         "or the card not written, 2 for a bad command line or words the card cannot\n"
         "show, and 128 + the signal when a signal that ends a process stopped it\n"
         "(130 SIGINT, 143 SIGTERM, 129 SIGHUP), with nothing written.\n";
}

std::string Version() {
  return std::string(kProgram) + " (yulecard) " + YULE_VERSION +
         "\n"
         "Makes a card for yulecard, the holiday greeting card from the DOS days.\n"
         "yulecard-make links libimagequant, so this program is free software under\n"
         "the GNU General Public License, version 3 or later (GPL-3.0-or-later): you\n"
         "may use, copy, change and pass it on under its terms; it comes with no\n"
         "warranty. The rest of yulecard is under the MIT licence.\n";
}

std::string TakeOption(Options& options, int code, std::string_view value) {
  std::string error;
  switch (code) {
    case 'o':
      options.output = value;
      return "";
    case kPhoto:
      options.photo = std::filesystem::path(value);
      return "";
    case kCrop:
      options.picture_options_given = true;
      if (!assets::ParseCrop(value, options.picture.crop, error)) return error;
      return "";
    case kPlace:
      options.picture_options_given = true;
      if (value == "full")
        options.picture.place = assets::Place::kFull;
      else if (value == "frame")
        options.picture.place = assets::Place::kFrame;
      else
        return "--place takes full or frame, not '" + std::string(value) + "'";
      return "";
    case kSnow:
      options.picture_options_given = true;
      if (value == "dark")
        options.picture.snow = assets::Snow::kDark;
      else if (value == "none")
        options.picture.snow = assets::Snow::kNone;
      else
        return "--snow takes dark or none, not '" + std::string(value) + "'";
      return "";
    case kNoLoop:
      options.loop = false;
      return "";
    default:
      return "unknown option";
  }
}

// The exit status for a stop noticed before the card is written, after saying so.
int Stopped(int signal) {
  record::Outcome outcome;
  outcome.stopped_by = signal;
  std::fprintf(stderr, "%s: %s\n", kProgram, record::StoppedText(outcome).c_str());
  return 128 + signal;
}

int Run(const Options& options, const hosts::cli::Common& common) {
  // A signal that ends a process is taken from the start: one while the photo
  // is made into the picture stops before anything is written (one during a
  // recording stops it as yulecard-record stops).
  hosts::CatchSignals(hosts::BlockedCalls::kReturn);
  if (options.output.empty()) return Refuse("-o OUT is needed: where the card goes");
  const OutputKind* kind = KindOf(options.output);
  if (!kind) {
    return Refuse("cannot tell what to write to '" + options.output + "': OUT is to be " +
                  KindsList());
  }
  // What can be known of the output before anything is made is checked first:
  // a folder where a file is meant, a file where a folder is, a folder that
  // cannot be written. Folders a card folder leads through are made later.
  {
    const bool folder = kind->write == WriteFolder;
    const fs::path normal = fs::path(options.output).lexically_normal();
    const fs::path parent =
        normal.filename().empty() ? normal.parent_path().parent_path() : normal.parent_path();
    std::error_code ec;
    record::StagedOutput probe;
    std::string error;
    if ((!folder || parent.empty() || fs::is_directory(parent, ec)) &&
        !probe.Prepare(
            options.output,
            folder ? record::StagedOutput::Shape::kFolder : record::StagedOutput::Shape::kFile,
            error)) {
      return Fail(error);
    }
  }
  if (!options.photo && options.picture_options_given) {
    return Refuse("--crop, --place and --snow need --photo");
  }
  // The photo is never written over, under whatever name it is given.
  if (options.photo) {
    std::vector<fs::path> written = {options.output};
    if (kind->write == WriteFolder) {
      written = {fs::path(options.output) / hosts::kPictureFileName,
                 fs::path(options.output) / assets::kWordsFileName};
    }
    for (const fs::path& file : written) {
      std::error_code ec;
      if (fs::equivalent(*options.photo, file, ec)) {
        return Refuse(file.string() + " is the photo itself; name another file to write");
      }
    }
  }
  Card card;
  // The words are checked as yulecard checks them, before anything is made.
  if (const std::string refusal = TakeTexts(common, card); !refusal.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, refusal.c_str());
    return 2;
  }
  if (options.photo) {
    const std::string name = options.photo->string();
    assets::Rgba8Image photo;
    std::string error;
    const bool made = make::DecodePhoto(*options.photo, options.picture.crop, photo, error) &&
                      assets::MakeCardPicture(photo, options.picture, card.picture, error);
    // A read the signal cut short is no fault of the photo's.
    if (const int signal = hosts::CaughtSignal()) return Stopped(signal);
    if (!made) return Fail("cannot use " + name + ": " + error);
  } else {
    const std::span<const std::uint8_t> painted = assets::BuiltSapinBmp();
    card.picture.assign(painted.begin(), painted.end());
  }
  // The picture is checked before anything is written.
  if (const assets::PictureCheck check = assets::CheckPicture(card.picture);
      check.verdict != assets::PictureVerdict::kGood) {
    return Fail("the picture made is not one the show draws as meant: " + check.reason);
  }
  if (const int signal = hosts::CaughtSignal()) return Stopped(signal);
  return kind->write(card, options);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  hosts::cli::Common common;
  hosts::cli::Program program{kProgram,
                              Help(),
                              {
                                  {"output", required_argument, nullptr, 'o'},
                                  {"photo", required_argument, nullptr, kPhoto},
                                  {"crop", required_argument, nullptr, kCrop},
                                  {"place", required_argument, nullptr, kPlace},
                                  {"snow", required_argument, nullptr, kSnow},
                                  {"no-loop", no_argument, nullptr, kNoLoop},
                              }};
  program.takes_dir = false;
  program.version = Version();
  if (const auto code =
          hosts::cli::Parse(argc, argv, program, common, [&](int option, const char* value) {
            return TakeOption(options, option, value ? value : "");
          })) {
    return *code;
  }
  int code = 1;
  try {
    code = Run(options, common);
  } catch (const std::bad_alloc&) {
    // Unwound: the recording's temporaries and the card's private folder are gone.
    std::fprintf(stderr, "%s: out of memory while making %s\n", kProgram, options.output.c_str());
  }
  make::ShutDownDecoder();
  return code;
}
