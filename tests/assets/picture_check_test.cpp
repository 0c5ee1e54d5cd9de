// The check of the viewer's own picture on crafted files: the show's own kind
// passes, a picture the snow and the bulbs miss is taken with its reason, and
// every kind the show would draw as noise is refused with its reason.
#include "assets/picture_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/sapin_painter.h"
#include "support/bmp_builder.h"

namespace {

using assets::PictureVerdict;
using testing_bmp::Bytes;

// A BMP laid out the way the show reads one, with `pixel_bytes` of pixels
// (width × height unless given).
Bytes Bmp(std::int32_t width = 640, std::int32_t height = 480, std::int64_t pixel_bytes = -1) {
  // The header always states the given width and height, whatever pixel_bytes says, so the two can
  // be made to disagree. Everything before the pixels comes to 1078 bytes: one byte short of
  // 640×480, the file is 1078 + 307199 = 308277 bytes long, the figure the table expects.
  Bytes bytes = testing_bmp::Header(width, height, 8, testing_bmp::Grey);
  // Any negative pixel_bytes means width × height, while 0 really gives no pixels. The added bytes
  // are all zero. A negative height would become a huge size here, so a top-row-first picture has
  // to be made by patching the height of a finished file.
  bytes.resize(bytes.size() +
               static_cast<std::size_t>(
                   pixel_bytes >= 0 ? pixel_bytes : static_cast<std::int64_t>(width) * height));
  return bytes;
}

// `bytes` with `size` bytes at `at` overwritten by `value`, low byte first.
Bytes With(Bytes bytes, std::size_t at, std::uint32_t value, int size = 4) {
  // The vector is taken by value, so the caller's picture stays as it was and can serve many
  // cases. With(plain, 28, 0x108, 2) writes 0x08 at 28 and 0x01 at 29. Nothing checks the range:
  // at + size must lie within the vector, and size may be at most 4, the bytes in value.
  for (int i = 0; i < size; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

struct Case {
  const char* name;
  Bytes bytes;
  PictureVerdict verdict;
  const char* reason;  // a part of the reason; empty for a good picture
};

TEST(PictureFileCheck, SaysOfEachKindOfFileHowTheShowDrawsIt) {
  // The good file that the patched cases start from. Each of them changes one field, so a refusal
  // can be laid to that field alone.
  const Bytes plain = Bmp();
  // The patched offsets are the BMP header's: 10 is where the pixels start, 14 the header size, 22
  // the height, 28 the bit count (two bytes, hence size 2) and 30 the compression. A colour table
  // of n entries puts the pixels at 54 + 4n, so 16 colours give 118 and all 256 give 1078. Sizes
  // are chosen to meet one rule at a time: 1028 is still a multiple of 4, and the 3-pixel-wide
  // picture gets 8 bytes, two rows padded to 4, so that it is not also cut short.
  const Case cases[] = {
      {"a plain 640×480 picture", plain, PictureVerdict::kGood, ""},
      {"bytes after the pixels", Bmp(640, 480, 640 * 480 + 100), PictureVerdict::kGood, ""},
      {"a small picture", Bmp(4, 2), PictureVerdict::kNotAsMeant,
       "it is 4×2 pixels, not 640×480: the show draws it whole, but the snow and the bulbs"},
      {"a picture of another mode", Bmp(800, 600), PictureVerdict::kNotAsMeant, "not 640×480"},
      {"the largest screen mode's size", Bmp(1024, 768), PictureVerdict::kNotAsMeant,
       "draws it whole"},
      {"wider than the largest screen mode", Bmp(1028, 480), PictureVerdict::kNotAsMeant,
       "it is 1028×480 pixels, more than the largest screen mode holds (1024×768): the show "
       "draws only its top-left corner"},
      {"taller than the largest screen mode", Bmp(640, 769), PictureVerdict::kNotAsMeant,
       "top-left corner"},
      {"a picture larger than any screen mode", Bmp(1200, 900), PictureVerdict::kNotAsMeant,
       "top-left corner"},
      {"an empty file", {}, PictureVerdict::kRefused, "the file is empty"},
      {"a PNG file",
       {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a},
       PictureVerdict::kRefused,
       "it is not a BMP file"},
      {"a header cut short", Bytes(plain.begin(), plain.begin() + 30), PictureVerdict::kRefused,
       "it ends after 30 bytes, inside its header"},
      {"a header with colour-space information", With(plain, 14, 124), PictureVerdict::kRefused,
       "its header is of another kind (124 bytes, not 40): save it without colour-space "
       "information"},
      {"an old 12-byte header", With(plain, 14, 12), PictureVerdict::kRefused, "another kind"},
      {"24 bits a pixel", With(plain, 28, 24, 2), PictureVerdict::kRefused,
       "it has 24 bits a pixel, not 8"},
      {"4 bits a pixel", With(plain, 28, 4, 2), PictureVerdict::kRefused, "4 bits a pixel"},
      {"8 in the low byte of 264 bits a pixel", With(plain, 28, 0x108, 2), PictureVerdict::kRefused,
       "264 bits a pixel"},
      {"run-length compressed", With(plain, 30, 1), PictureVerdict::kRefused,
       "it is compressed (RLE8)"},
      {"an unknown compression", With(plain, 30, 77), PictureVerdict::kRefused,
       "it is compressed (method 77)"},
      {"top row first", With(plain, 22, static_cast<std::uint32_t>(-480)), PictureVerdict::kRefused,
       "it is stored top row first, and the show reads the bottom row first"},
      {"no pixels", Bmp(0, 480), PictureVerdict::kRefused, "it is 0×480 pixels: nothing to draw"},
      {"a side the show reads as negative", Bmp(32768, 1), PictureVerdict::kRefused,
       "it is 32768×1 pixels, more than 32767 on a side"},
      {"rows with padding", Bmp(3, 2, 8), PictureVerdict::kRefused,
       "its width, 3 pixels, is not a multiple of 4, so its rows carry padding"},
      {"rows of one pixel", Bmp(1, 2, 8), PictureVerdict::kRefused,
       "its width, 1 pixel, is not a multiple of 4"},
      {"1 bit a pixel", With(plain, 28, 1, 2), PictureVerdict::kRefused,
       "it has 1 bit a pixel, not 8"},
      {"a 1-colour table", With(plain, 10, 54 + 4), PictureVerdict::kRefused,
       "its colour table has 1 colour, not all 256"},
      {"a 16-colour table", With(plain, 10, 54 + 16 * 4), PictureVerdict::kRefused,
       "its colour table has 16 colours, not all 256"},
      {"pixels after a gap", With(plain, 10, 2001), PictureVerdict::kRefused,
       "its pixels start at byte 2001, not right after a 256-colour table"},
      {"pixels after a 257th colour", With(plain, 10, 1078 + 4), PictureVerdict::kRefused,
       "its pixels start at byte 1082,"},
      {"no colour table", With(plain, 10, 54), PictureVerdict::kRefused,
       "its colour table has 0 colours, not all 256"},
      {"pixels before the header's end", With(plain, 10, 2), PictureVerdict::kRefused,
       "start at byte 2,"},
      {"pixels cut short by one byte", Bmp(640, 480, 640 * 480 - 1), PictureVerdict::kRefused,
       "it ends after 308277 bytes, 1 byte short of its pixels"},
      {"pixels cut short", Bmp(4, 2, 5), PictureVerdict::kRefused, "3 bytes short of its pixels"},
  };
  for (const Case& c : cases) {
    const assets::PictureCheck check = assets::CheckPicture(c.bytes);
    EXPECT_EQ(check.verdict, c.verdict) << c.name << ": " << check.reason;
    // A good picture needs its own comparison: searching for an empty string succeeds in any text,
    // so the search below would let a stray reason through.
    if (c.verdict == PictureVerdict::kGood) {
      EXPECT_EQ(check.reason, "") << c.name;
    } else {
      // Only a fragment has to occur, so a case can pin the words that matter to it and leave the
      // rest of the sentence free.
      EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.name << ": " << check.reason;
    }
  }
}

// Ties the painter to the checker: if either changes so that the painted file no longer meets the
// rules, this fails and prints the reason.
TEST(PictureFileCheck, ThePaintersOwnPictureIsGood) {
  const assets::PictureCheck check = assets::CheckPicture(assets::PaintSapinBmp());
  EXPECT_EQ(check.verdict, PictureVerdict::kGood) << check.reason;
}

// A file too big to read through is judged from its first bytes and its size.
TEST(PictureFileCheck, TheHeaderAndTheFileSizeGiveTheSameAnswer) {
  const std::vector<std::uint8_t> bytes = assets::PaintSapinBmp();
  // 1078 = 54 + 256 × 4, the headers and the full colour table, so this view stops just before the
  // first pixel. Whether the pixels are complete can then be told only from the size passed beside
  // it.
  const std::span<const std::uint8_t> head(bytes.data(), 1078);
  EXPECT_EQ(assets::CheckPicture(head, bytes.size()).verdict, PictureVerdict::kGood);
  const assets::PictureCheck short_one = assets::CheckPicture(head, bytes.size() - 1);
  EXPECT_EQ(short_one.verdict, PictureVerdict::kRefused);
  // The same shortfall is reached the other way, with the bytes really cut by one. Equal reasons
  // show that both forms count the length and the missing bytes alike.
  EXPECT_EQ(short_one.reason,
            assets::CheckPicture(std::span(bytes).first(bytes.size() - 1)).reason);
}

// The phrases looked for match rules the table above enforces: no compression, 8 bits, 256 colours
// and a width divisible by 4. If one of those rules changes, the advice has to change with it.
TEST(PictureFileCheck, TheAdviceSaysHowToSaveAPictureThatWillDo) {
  const std::string advice(assets::PictureAdvice());
  EXPECT_NE(advice.find("uncompressed 8-bit (256-colour) BMP"), std::string::npos);
  EXPECT_NE(advice.find("multiple of 4"), std::string::npos);
}

}  // namespace
