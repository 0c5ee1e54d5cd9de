// The shared command line.
#include "cli.h"

#include "hosts/common/help_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace hosts::cli {
namespace {

// With no flag pointer, getopt_long returns the last field as its result, and ShortOptions reads
// that same field as the letter, so one entry serves both spellings.
constexpr struct option kShared[] = {
    {"dir", required_argument, nullptr, kDir},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
};
constexpr int kCardTextCount = static_cast<int>(show::kCardTexts.size());
// The column the help's descriptions start at.
constexpr std::size_t kHelpColumn = 25;

// getopt's short-option string for every option whose code is a letter.
std::string ShortOptions(const std::vector<struct option>& options) {
  // A code outside 1 to 127 gets no letter, which keeps the card texts (from 0x1000) long-only and
  // isalnum within its domain. The kShared entries alone give "d:hV", the colon marking that -d
  // needs a value.
  std::string shorts;
  for (const struct option& o : options) {
    if (o.flag != nullptr || o.val <= 0 || o.val > 127 || !std::isalnum(o.val)) continue;
    shorts += static_cast<char>(o.val);
    if (o.has_arg == required_argument) shorts += ':';
    if (o.has_arg == optional_argument) shorts += "::";
  }
  return shorts;
}

int Refuse(const Program& program, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.name,
               reason.c_str(), program.name);
  return 2;
}

}  // namespace

// One table of own, shared and card text options drives both spellings. Values go into `common` as
// they are met, so after a refusal it may already hold some of them.
std::optional<int> Parse(int argc, char** argv, const Program& program, Common& common,
                         const OwnOption& own) {
  std::vector<struct option> options = program.own;
  for (const struct option& shared : kShared) {
    // A program that takes no --dir loses -d as well, since the letters are built from this same
    // vector.
    if (shared.val != kDir || program.takes_dir) options.push_back(shared);
  }
  for (int i = 0; i < kCardTextCount; ++i) {
    options.push_back({show::kCardTexts[static_cast<std::size_t>(i)].key, required_argument,
                       nullptr, kFirstCardText + i});
  }
  // The leading colon makes getopt report a missing value as ':' instead of '?', and keeps it from
  // printing messages of its own beside those of Refuse.
  const std::string shorts = ":" + ShortOptions(options);
  // getopt_long stops at an all-zero entry, so this must be the last one added before data() is
  // handed over.
  options.push_back({nullptr, 0, nullptr, 0});

  // 0 starts getopt afresh, so that a second parse in one process works too.
  optind = 0;
  for (;;) {
    // optind is still 0 before the first call, while scanning begins at argv[1].
    const int previous = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, argv, shorts.c_str(), options.data(), nullptr);
    if (code == -1) break;
    const std::string given = previous < argc ? argv[previous] : "";
    // Subtracting the base undoes the numbering given above: code 0x1002 is entry 2 of kCardTexts.
    if (code >= kFirstCardText && code < kFirstCardText + kCardTextCount) {
      auto& lines = common.card_texts[static_cast<std::size_t>(code - kFirstCardText)];
      // The list is made at the first use only, so repeated options add lines in the order typed,
      // and a text given as empty stays distinct from one not given.
      if (!lines) lines.emplace();
      lines->emplace_back(optarg);
      continue;
    }
    switch (code) {
      case '?':
        // An unknown short option is named from optopt, because one argument may hold several
        // letters.
        if (given.rfind("--", 0) != 0) {
          return Refuse(program,
                        std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        }
        // A long option getopt knows comes back here only when given a value it takes none of.
        if (optopt != 0) return Refuse(program, "option '" + given + "' takes no value");
        return Refuse(program, "unknown option '" + given + "'");
      case ':':
        return Refuse(program, "option '" + given + "' needs a value");
      case kHelp:
        std::fputs(program.help.c_str(), stdout);
        // Returning inside the loop leaves later arguments unread: "--help --bad" ends with 0,
        // "--bad --help" with 2.
        return 0;
      case kVersion:
        // The temporary string from VersionText lives until fputs has returned, so its c_str()
        // stays valid here.
        std::fputs(
            program.version.empty() ? VersionText(program.name).c_str() : program.version.c_str(),
            stdout);
        return 0;
      case kDir:
        common.dir = std::filesystem::path(optarg);
        break;
      default:
        if (const std::string reason = own(code, optarg); !reason.empty()) {
          return Refuse(program, reason);
        }
    }
  }
  // getopt_long has moved plain arguments behind the options by now, so optind points at the first
  // of them.
  if (optind < argc) {
    return Refuse(program, std::string("unexpected argument '") + argv[optind] + "'");
  }
  std::error_code error;
  // The check waits until after the loop, so with several --dir options only the last counts. The
  // error_code overloads return false on failure instead of throwing.
  if (common.dir && !std::filesystem::is_directory(*common.dir, error)) {
    const bool there = std::filesystem::exists(*common.dir, error);
    return Refuse(program, (there ? "not a folder: " : "no such folder: ") + common.dir->string());
  }
  return std::nullopt;
}

std::string SharedOptionsHelp() {
  // The --dir line is there whatever takes_dir says, so this text suits only programs that take
  // the option.
  return "  -d, --dir=DIR          start the show in DIR (see below)\n" +
         CardTextsHelp(
             "They replace the same texts of WORDS.TXT in the start folder, whose lines read KEY: "
             "TEXT with the options' names as keys, and # for a comment.") +
         "  -h, --help             this text\n"
         "  -V, --version          the version and licence\n";
}

std::string CardTextsHelp(const std::string& kept) {
  // The options two a line, then what each gives, in the same order.
  std::string help;
  std::string texts;
  const std::size_t count = show::kCardTexts.size();
  for (std::size_t i = 0; i < count; ++i) {
    const show::CardTextWords& text = show::kCardTexts[i];
    // An even index opens a line and an odd one ends it; the last entry ends its line either way.
    // Three texts give two options on the first line and one on the second.
    help += std::string(i % 2 == 0 ? "      --" : " --") + text.key + "=TEXT" +
            (i + 1 == count ? "\n"
             : i % 2 == 0   ? ","
                            : ",\n");
    // Testing for the first entry before the last keeps a lone text free of " and "; three read
    // "a, b and c".
    texts += std::string(i == 0 ? "" : i + 1 == count ? " and " : ", ") + text.what;
  }
  const std::string column(kHelpColumn, ' ');
  // Wrapped splits at white space, so line breaks or double spaces in `kept` do not survive. It
  // counts bytes, so lines with accented or Cyrillic letters may break before column 79.
  return help +
         Wrapped(column,
                 "words of your own: " + texts +
                     ". Each option gives one line and may come up to " +
                     std::to_string(show::kMaxLines) + " times; a line holds up to " +
                     std::to_string(show::kMaxLineLength) +
                     " characters of a PC's letters (\"Noël\", \"Świąt\", \"Год\" included); "
                     "an empty TEXT alone leaves that text out. " +
                     kept,
                 column);
}

std::string StartFolderHelp() {
  // These lines are broken by hand, not by Wrapped, so the length of YULE_DATA_FROM_BIN decides
  // how wide its line becomes.
  return std::string(
             "Where the files are looked for:\n"
             "  The show reads its driver file SVGA256.BGI and its picture SAPIN640.BMP\n"
             "  from the folder it starts in. That is the current folder when it holds\n"
             "  SVGA256.BGI (so a folder with a copy of the driver file and a picture of\n"
             "  your own shows that picture); otherwise the data folder installed with the\n"
             "  program (") +
         YULE_DATA_FROM_BIN +
         " from the program's folder, or the program's\n"
         "  own folder in a build). --dir DIR starts the show in DIR outright; when DIR\n"
         "  has no SVGA256.BGI of its own, the data folder's driver file is seen there\n"
         "  as if it were in DIR, so DIR needs only the picture. When no folder holds\n"
         "  the files, the show asks on its console for the driver's folder or for the\n"
         "  picture's name, as it did on DOS.\n";
}

std::string VersionText(const char* program) {
  // The text carries its own final newline, since fputs adds none; a Program's own `version` must
  // do the same.
  return std::string(program) + " (yulecard) " + YULE_VERSION +
         "\n"
         "A holiday greeting card from the DOS days, on an emulated PC.\n"
         "This is free software under the MIT licence: you may use, copy, change and\n"
         "pass it on; it comes with no warranty.\n";
}

}  // namespace hosts::cli
