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
#include "card_making.h"
#include "help.h"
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
namespace fs = std::filesystem;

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

std::string TakeOption(make::Options& options, int code, std::string_view value) {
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

int Run(const make::Options& options, const hosts::cli::Common& common) {
  // A signal that ends a process is taken from the start: one while the photo
  // is made into the picture stops before anything is written (one during a
  // recording stops it as yulecard-record stops).
  hosts::CatchSignals(hosts::BlockedCalls::kReturn);
  if (options.output.empty() && !options.print_link) {
    return make::Refuse("-o OUT is needed: where the card goes");
  }
  if (options.link && (options.photo || options.picture_options_given ||
                       common.card_texts != decltype(common.card_texts){})) {
    return make::Refuse(
        "--link gives the card's words and photo: it takes no --photo, --crop, --place, "
        "--snow or texts");
  }
  if (options.output.empty()) {
    make::MadeCard card;
    std::optional<assets::LinkPhoto> link_photo;
    if (const auto code = make::MakeCard(options, common, card, link_photo)) return *code;
    return make::PrintLink(options.site, card.words, link_photo ? &*link_photo : nullptr);
  }
  const make::OutputKind* kind = make::KindOf(options.output);
  if (!kind) {
    return make::Refuse("cannot tell what to write to '" + options.output + "': OUT is to be " +
                        make::KindsList());
  }
  // A FIFO or a device found here stays open until the card is written, as the
  // recorder holds one, so that a FIFO's reader sees no end before the card.
  hosts::StagedOutput held(kProgram);
  if (std::string error; !make::CheckOutput(*kind, options.output, held, error)) {
    return Fail(error);
  }
  if (!options.photo && options.picture_options_given) {
    return make::Refuse("--crop, --place and --snow need --photo");
  }
  // The photo is never written over, under whatever name it is given.
  if (options.photo) {
    for (const fs::path& file : make::FilesWritten(*kind, options.output)) {
      std::error_code ec;
      if (fs::equivalent(*options.photo, file, ec)) {
        return make::Refuse(file.string() + " is the photo itself; name another file to write");
      }
    }
  }
  make::MadeCard card;
  std::optional<assets::LinkPhoto> link_photo;
  if (const auto code = make::MakeCard(options, common, card, link_photo)) return *code;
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
  make::Options options;
  hosts::cli::Common common;
  hosts::cli::Program program{kProgram,
                              make::Help(),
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
  program.version = make::Version();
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
