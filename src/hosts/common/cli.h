// The command line of both programs: glibc's getopt_long over each program's
// own options plus the shared --dir, the card's texts, --help and --version,
// and the help paragraphs both print.
#pragma once

#include <getopt.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/card_words.h"
#include "show/card.h"

namespace hosts::cli {

// The shared options' codes, which are also their short letters.
inline constexpr int kDir = 'd';
inline constexpr int kHelp = 'h';
inline constexpr int kVersion = 'V';
// The card's texts (show::kCardTexts) take the codes from here on, in the
// table's order; clear of the letters and of the programs' own codes.
inline constexpr int kFirstCardText = 0x1000;

struct Program {
  const char* name = "";
  std::string help;                // the whole --help text
  std::vector<struct option> own;  // the program's own long options, no terminator
  bool takes_dir = true;           // whether --dir is one of its options
  std::string version = "";        // what --version prints, when not VersionText's
};

// What the shared options asked for.
struct Common {
  std::optional<std::filesystem::path> dir;
  // Each card text's lines as typed, one per time its option was given;
  // nothing for a text not given.
  assets::GivenTexts card_texts;
};

// Takes one of the program's own options (its code and value, null when it
// takes none): empty to go on, or the sentence that refuses the value.
using OwnOption = std::function<std::string(int code, const char* value)>;

// Parses argv (--opt=value, --opt value and -o value alike). Returns the exit
// code when the program is to stop now: 0 after --help or --version (their
// text on stdout), 2 after a bad command line (the reason on stderr);
// std::nullopt to go on.
std::optional<int> Parse(int argc, char** argv, const Program& program, Common& common,
                         const OwnOption& own);

// Help lines for the shared options, aligned with the programs' own.
std::string SharedOptionsHelp();

// Help lines for the card's text options; `kept` ends their paragraph with
// where the texts go or come from.
std::string CardTextsHelp(const std::string& kept);

// Where the files are looked for; the same paragraph as in the manual pages.
std::string StartFolderHelp();

// What --version prints.
std::string VersionText(const char* program);

}  // namespace hosts::cli
