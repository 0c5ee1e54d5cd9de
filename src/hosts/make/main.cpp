// yulecard-make: makes a card from a photo (or from our painted picture),
// written whole or not at all.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "assets/card_picture.h"
#include "assets/picture_check.h"
#include "assets/sapin_painter.h"
#include "assets/write_failure.h"
#include "assets/write_whole_file.h"
#include "hosts/common/cli.h"
#include "hosts/common/show_files.h"
#include "photo_decoder.h"

namespace {

constexpr const char* kProgram = "yulecard-make";

enum Option : int {
  kPhoto = 256,
  kCrop,
  kPlace,
  kSnow,
};

struct Options {
  std::optional<std::filesystem::path> photo;
  std::string output;
  assets::PictureOptions picture;
  bool picture_options_given = false;
};

// What the card is made of, once: every kind of output writes from it.
struct Card {
  std::vector<std::uint8_t> picture;  // SAPIN640.BMP
};

// A card folder: SAPIN640.BMP in OUT, the folder made when it is not there.
bool IsFolder(const std::string& output) {
  std::error_code ec;
  return output.ends_with('/') || std::filesystem::is_directory(output, ec);
}

bool WriteFolder(const Card& card, const std::string& output, std::string& error) {
  const std::filesystem::path folder(output);
  std::error_code ec;
  // The outermost folder this makes, to take away again when the write fails.
  std::filesystem::path made;
  for (std::filesystem::path p = folder.lexically_normal(); !p.empty() && p != p.parent_path();
       p = p.parent_path()) {
    if (p.filename().empty()) continue;  // the trailing slash
    if (std::filesystem::exists(p, ec)) break;
    made = p;
  }
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = assets::CannotWrite(output, ec.message());
    return false;
  }
  // WriteWholeFile names OUT/SAPIN640.BMP as the user gave OUT.
  if (!assets::WriteWholeFile(folder / hosts::kPictureFileName, card.picture, error)) {
    if (!made.empty()) std::filesystem::remove_all(made, ec);  // nothing left behind
    return false;
  }
  return true;
}

// The kinds of output, told apart by the name given to -o; the first that
// matches writes.
struct OutputKind {
  const char* what;  // what is written
  const char* when;  // which names ask for it
  bool (*matches)(const std::string& output);
  bool (*write)(const Card& card, const std::string& output, std::string& error);
};

constexpr OutputKind kOutputKinds[] = {
    {"a card folder", "a name ending in / or an existing folder", IsFolder, WriteFolder},
};

const OutputKind* KindOf(const std::string& output) {
  for (const OutputKind& kind : kOutputKinds) {
    if (kind.matches(output)) return &kind;
  }
  return nullptr;
}

std::string KindsList() {
  std::string list;
  for (const OutputKind& kind : kOutputKinds) {
    list += (list.empty() ? "" : ", or ") + std::string(kind.what) + " (" + kind.when + ")";
  }
  return list;
}

std::string KindsHelp() {
  std::string lines;
  for (const OutputKind& kind : kOutputKinds) {
    lines += std::string("                         ") + kind.when + ": " + kind.what + "\n";
  }
  return lines;
}

std::string Help() {
  return std::string(
             "Usage: yulecard-make [OPTION]... -o OUT\n"
             "Makes a yulecard card: the show's picture SAPIN640.BMP from a photo of yours\n"
             "(or our painted fir tree), with the snow and the 33 light bulbs laid out for\n"
             "it. Play the card with yulecard --dir OUT.\n"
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
         "  -h, --help             this text\n"
         "  -V, --version          the version and licence\n"
         "\n"
         "Nothing is written when the photo or an option is refused; OUT/SAPIN640.BMP\n"
         "appears whole or not at all. Nothing of the photo's file but its pixels\n"
         "reaches the card: no EXIF data, no location, no file name.\n"
         "\n"
         "Exit status: 0 when the card was written, 1 when the photo could not be used\n"
         "or the card not written, 2 for a bad command line.\n";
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
    default:
      return "unknown option";
  }
}

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, reason.c_str(),
               kProgram);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

int Run(const Options& options) {
  if (options.output.empty()) return Refuse("-o OUT is needed: where the card goes");
  const OutputKind* kind = KindOf(options.output);
  if (!kind) {
    return Refuse("cannot tell what to write to '" + options.output + "': OUT is " + KindsList());
  }
  if (!options.photo && options.picture_options_given) {
    return Refuse("--crop, --place and --snow need --photo");
  }
  Card card;
  if (options.photo) {
    const std::string name = options.photo->string();
    assets::Rgba8Image photo;
    std::string error;
    if (!make::DecodePhoto(*options.photo, options.picture.crop, photo, error) ||
        !assets::MakeCardPicture(photo, options.picture, card.picture, error)) {
      return Fail("cannot use " + name + ": " + error);
    }
  } else {
    card.picture = assets::PaintSapinBmp();
  }
  // The picture is checked before anything is written.
  if (const assets::PictureCheck check = assets::CheckPicture(card.picture);
      check.verdict != assets::PictureVerdict::kGood) {
    return Fail("the picture made is not one the show draws as meant: " + check.reason);
  }
  std::string error;
  if (!kind->write(card, options.output, error)) return Fail(error);
  return 0;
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
                              }};
  program.takes_dir = false;
  program.version = Version();
  if (const auto code =
          hosts::cli::Parse(argc, argv, program, common, [&](int option, const char* value) {
            return TakeOption(options, option, value ? value : "");
          })) {
    return *code;
  }
  const int code = Run(options);
  make::ShutDownDecoder();
  return code;
}
