// What yulecard-make makes a card of, once the command line is read: every
// kind of output writes from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "show/card.h"

namespace make {

inline constexpr const char* kProgram = "yulecard-make";

using Bytes = std::vector<std::uint8_t>;

struct MadeCard {
  Bytes picture;      // SAPIN640.BMP
  Bytes words;        // WORDS.TXT; empty when no text is given
  show::Card played;  // the words as the show plays them
};

// What the command line asks of the output.
struct OutputOptions {
  std::string output;
  bool loop = true;                 // a GIF plays again and again; false: once
  bool poster = true;               // a recording opens on the lit card
  std::optional<std::string> site;  // where the site is, for links and "Make your own card"
};

// Says `message` after the program's name on standard error: exit status 1.
int Fail(const std::string& message);

// Says a stop by `signal` noticed before the card is written: exit status 128 + it.
int Stopped(int signal);

}  // namespace make
