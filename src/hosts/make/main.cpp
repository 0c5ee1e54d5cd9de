// yulecard-make: makes a card from a photo (or from our painted picture) and
// words of one's own: a card folder, a recording, a still or the one-file
// card (outputs.h, html_card.h), each written whole or not at all. This is its
// command line.
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "assets/card_link.h"
#include "assets/card_picture.h"
#include "assets/card_words.h"
#include "card_link_options.h"
#include "hosts/common/card_for.h"
#include "hosts/common/cli.h"
#include "hosts/common/signals.h"
#include "hosts/common/staged_output.h"
#include "made_card.h"
#include "outputs.h"
#include "photo_decoder.h"
#include "picture_for.h"
#include "platform/code_pages.h"
#include "show/card_still.h"

namespace {

using make::Fail;
using make::kProgram;

enum Option : int {
  kPhoto = 256,
  kCrop,
  kPlace,
  kSnow,
  kNoLoop,
  kNoPoster,
  kLink,
  kPrintLink,
  kSite,
};

struct Options : make::OutputOptions {
  std::optional<std::filesystem::path> photo;
  assets::PictureOptions picture;
  bool picture_options_given = false;
  std::optional<std::string> link;  // the card a link gives, in place of a photo and texts
  bool print_link = false;          // the link of the card made, on standard output
};

namespace fs = std::filesystem;

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, reason.c_str(),
               kProgram);
  return 2;
}

// The texts given on the command line, checked as yulecard checks them, into
// the card's words and its words file. Returns the one-line refusal, or empty.
std::string TakeTexts(const hosts::cli::Common& common, make::MadeCard& card,
                      assets::Folds& folds) {
  assets::GivenTexts normalized;
  if (std::string refusal = hosts::TakeGivenTexts(common, card.played, normalized, &folds);
      !refusal.empty()) {
    return refusal;
  }
  const std::string file = assets::WriteCardWords(normalized);
  card.words.assign(file.begin(), file.end());
  return "";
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
         make::KindsHelp() +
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
         "      --no-poster        a GIF or video of the show alone (by default it opens\n"
         "                         on the lit card for 1 s, which is what a chat or a\n"
         "                         file manager shows of it, and an MP4 has it as its\n"
         "                         cover)\n"
         "      --link=URL         the card a link gives (its words, and its photo when\n"
         "                         it has one), in place of --photo and the texts\n"
         "      --print-link       print the link of the card on standard output: its\n"
         "                         words and its photo as WebP, at most 16 KiB (48 KiB\n"
         "                         with --place full); without -o, only that\n"
         "      --site=URL         the site's address the link starts with (by default\n"
         "                         the one it was built with, if any)\n" +
         hosts::cli::CardTextsHelp(
             "As yulecard takes them; a card folder keeps them in WORDS.TXT.") +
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
    case kNoPoster:
      options.poster = false;
      return "";
    case kLink:
      options.link = value;
      return "";
    case kPrintLink:
      options.print_link = true;
      return "";
    case kSite:
      options.site = value;
      return "";
    default:
      return "unknown option";
  }
}

// The card's words and picture, from a link or from the texts and the photo
// (its area kept for a link when one is to be printed); the exit status,
// after saying why, when there is none.
std::optional<int> MakeCard(const Options& options, const hosts::cli::Common& common,
                            make::MadeCard& card, std::optional<assets::LinkPhoto>& link_photo) {
  if (options.link) {
    make::LinkedCard linked;
    std::string refusal;
    if (!make::CardOfLink(*options.link, linked, refusal)) return Refuse(refusal);
    card.words = linked.words_file;
    card.played = linked.played;
    link_photo = linked.photo;
    if (!linked.notice.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, linked.notice.c_str());
    if (!linked.picture.empty()) {
      card.picture = linked.picture;
      return std::nullopt;
    }
    return make::MakePicture(std::nullopt, options.picture, card.picture);
  }
  // The words are checked as yulecard checks them, before anything is made.
  assets::Folds folds;
  if (const std::string refusal = TakeTexts(common, card, folds); !refusal.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, refusal.c_str());
    return 2;
  }
  for (const std::string& fold : folds) std::fprintf(stderr, "%s: %s\n", kProgram, fold.c_str());
  return make::MakePicture(options.photo, options.picture, card.picture,
                           options.print_link ? &link_photo : nullptr);
}

int Run(const Options& options, const hosts::cli::Common& common) {
  // A signal that ends a process is taken from the start: one while the photo
  // is made into the picture stops before anything is written (one during a
  // recording stops it as yulecard-record stops).
  hosts::CatchSignals(hosts::BlockedCalls::kReturn);
  if (options.output.empty() && !options.print_link) {
    return Refuse("-o OUT is needed: where the card goes");
  }
  if (options.link && (options.photo || options.picture_options_given ||
                       common.card_texts != decltype(common.card_texts){})) {
    return Refuse(
        "--link gives the card's words and photo: it takes no --photo, --crop, --place, "
        "--snow or texts");
  }
  if (options.output.empty()) {
    make::MadeCard card;
    std::optional<assets::LinkPhoto> link_photo;
    if (const auto code = MakeCard(options, common, card, link_photo)) return *code;
    return make::PrintLink(options.site, card.words, link_photo ? &*link_photo : nullptr);
  }
  const make::OutputKind* kind = make::KindOf(options.output);
  if (!kind) {
    return Refuse("cannot tell what to write to '" + options.output + "': OUT is to be " +
                  make::KindsList());
  }
  // A FIFO or a device found here stays open until the card is written, as the
  // recorder holds one, so that a FIFO's reader sees no end before the card.
  hosts::StagedOutput held(kProgram);
  if (std::string error; !make::CheckOutput(*kind, options.output, held, error)) {
    return Fail(error);
  }
  if (!options.photo && options.picture_options_given) {
    return Refuse("--crop, --place and --snow need --photo");
  }
  // The photo is never written over, under whatever name it is given.
  if (options.photo) {
    for (const fs::path& file : make::FilesWritten(*kind, options.output)) {
      std::error_code ec;
      if (fs::equivalent(*options.photo, file, ec)) {
        return Refuse(file.string() + " is the photo itself; name another file to write");
      }
    }
  }
  make::MadeCard card;
  std::optional<assets::LinkPhoto> link_photo;
  if (const auto code = MakeCard(options, common, card, link_photo)) return *code;
  int code = kind->write(card, options);
  if (code == 0 && options.print_link) {
    code = make::PrintLink(options.site, card.words, link_photo ? &*link_photo : nullptr);
  }
  // Own words made are said with the code page that draws them; the original card's are the
  // PC's own.
  if (code == 0 && !card.words.empty()) {
    std::fprintf(stderr, "%s: the words are drawn with %s\n", kProgram,
                 platform::CodePageWords(card.played.code_page).c_str());
  }
  // Own words for some texts: the card made, the others are said to keep the original's.
  if (const std::string kept = show::KeptWordsLine(card.played); code == 0 && !kept.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, kept.c_str());
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Each thread's own malloc arena reserves 64 MiB of address space: one arena
  // keeps a 12-megapixel photo well inside a limit of 256 MiB.
  mallopt(M_ARENA_MAX, 1);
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
                                  {"no-poster", no_argument, nullptr, kNoPoster},
                                  {"link", required_argument, nullptr, kLink},
                                  {"print-link", no_argument, nullptr, kPrintLink},
                                  {"site", required_argument, nullptr, kSite},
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
