// What the page's recorders (the GIF's and the MP4's) play: the card the
// worker hands them, laid out as yulecard-record would find it in a folder.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/record/recorder.h"

namespace hosts {

// The card's folder and the recorder's options for the given WORDS.TXT text
// (UTF-8 in NFC; empty for the original words) and picture, for the program
// `program` (the name its messages give); false with `error` saying why.
bool RecordCardOptions(const char* program, const char* words, const std::uint8_t* picture,
                       int picture_size, record::Options& options, std::string& error);

// The path of the output `name` in the recorders' own output folder.
std::string RecordOutput(const std::string& name);

}  // namespace hosts
