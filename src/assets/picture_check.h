// Whether a file is a picture the show draws as meant: the one answer the web
// page gives before it hands the viewer's own picture to the show.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace assets {

enum class PictureVerdict {
  kGood,        // 640x480, laid out the way the show reads it
  kNotAsMeant,  // drawn whole or in part, but the snow and the bulbs miss it
  kRefused,     // the show would draw it as noise, or draw nothing
};

struct PictureCheck {
  PictureVerdict verdict = PictureVerdict::kGood;
  // Why, as a clause after "NAME cannot be used: " (empty when good).
  std::string reason;
};

// Reads only the bytes given; palette roles (which colours the snow and the
// bulbs use) are not looked at.
PictureCheck CheckPicture(std::span<const std::uint8_t> bytes);
// The same from the file's first bytes (its header and colour table: 1078
// bytes, or all of a shorter file) and its size, for a file too big to read.
PictureCheck CheckPicture(std::span<const std::uint8_t> head, std::uint64_t file_bytes);

// How to save a picture the show reads as it is, one sentence after a refusal.
std::string_view PictureAdvice();

}  // namespace assets
