// yulecard-make's kinds of output, told apart by the name given to -o: a card
// folder, a recording, a still, the one-file card.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/staged_output.h"
#include "made_card.h"

namespace make {

struct OutputKind {
  std::string what;  // what is written
  std::string when;  // which names ask for it
  bool (*matches)(const std::string& output);
  int (*write)(const MadeCard& card, const OutputOptions& options);  // the exit status
  bool folder;  // a card folder: the output is a folder, and more than one file
};

// The kind `output` asks for; nullptr for none.
const OutputKind* KindOf(const std::string& output);

// What can be known of the output before anything is made: a folder where a
// file is meant, a file where a folder is, a folder that cannot be written.
// Folders a card folder leads through are made later. False with the message.
// An output written directly (a FIFO, a device) is left open in `held`, to be
// kept until the card is written: a FIFO's reader then sees no early end.
bool CheckOutput(const OutputKind& kind, const std::string& output, hosts::StagedOutput& held,
                 std::string& error);

// The files an output of `kind` named `output` writes.
std::vector<std::filesystem::path> FilesWritten(const OutputKind& kind, const std::string& output);

// The names that ask for an output, for the refusal of any other.
std::string KindsList();

// The --help lines of the kinds, one a kind, wrapped within 79 columns.
std::string KindsHelp();

// The lit card (the screen at 10.58 s with all 33 bulbs on) as a PNG
// file's bytes, for the one-file card's still; nothing, with why in `error`.
std::optional<Bytes> LitCardPng(const MadeCard& card, const std::string& output,
                                std::string& error);

// The data folder the show's driver file and the card's player lie in: the
// build's run folder, or share/yulecard when installed; nothing, with why
// `output` cannot be made in `error`, when it is not there.
std::optional<std::filesystem::path> DataFolder(const std::string& output, std::string& error);

}  // namespace make
