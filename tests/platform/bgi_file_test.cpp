// Our driver file format: round trip, checksum, and every way a file can be damaged.
#include "platform/bgi_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The undamaged starting point: the tests below cut it, patch it or compare against it.
Bytes GoodFile() {
  return WriteBgiFile(Svga256Driver());
}

// Recomputes the trailing checksum so that a change reaches the field checks.
void Reseal(Bytes& bytes) {
  // The sum covers everything but the last four bytes, which hold the sum itself, lowest byte
  // first. The file must therefore have at least four bytes.
  const std::uint32_t crc = Crc32(std::span(bytes).first(bytes.size() - 4));
  for (int i = 0; i < 4; ++i)
    bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// For tests that care only about the verdict; the parsed driver is dropped.
BgiParseError Parse(const Bytes& bytes) {
  BgiDriver driver;
  return ParseBgiFile(bytes, driver);
}

TEST(Crc32Test, MatchesTheIeeeCheckValue) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
            0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

TEST(BgiFileTest, Svga256RoundTripsAndStartsWithItsSignature) {
  const Bytes bytes = GoodFile();
  // In order: signature 8, version 2, name length 1, the name "SVGA256" 7, mode count 1, five
  // records of 8, checksum 4. That makes 63 bytes.
  ASSERT_EQ(bytes.size(), 8u + 2 + 1 + 7 + 1 + 5 * 8 + 4);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "YULEBGI");
  EXPECT_EQ(bytes[7], 0x1A);
  EXPECT_EQ(bytes[8], 1);  // version, little-endian
  EXPECT_EQ(bytes[9], 0);

  BgiDriver driver;
  ASSERT_EQ(ParseBgiFile(bytes, driver), BgiParseError::kNone);
  EXPECT_EQ(driver, Svga256Driver());
  EXPECT_EQ(driver.name, "SVGA256");
  const std::vector<BgiMode> expected = {{0, 320, 200, 0x13},
                                         {1, 640, 400, 0x100},
                                         {2, 640, 480, 0x101},
                                         {3, 800, 600, 0x103},
                                         {4, 1024, 768, 0x105}};
  EXPECT_EQ(driver.modes, expected);
}

TEST(BgiFileTest, LargestDriverFitsTheDeclaredLimit) {
  BgiDriver driver{"ABCDEFGH", std::vector<BgiMode>(16, BgiMode{7, 1, 2, 3})};
  // Eight letters and sixteen modes are the most the format takes: 8 + 2 + 1 + 8 + 1 + 16 * 8 + 4
  // = 152 bytes.
  const Bytes bytes = WriteBgiFile(driver);
  EXPECT_EQ(bytes.size(), kBgiMaxFileBytes);
  BgiDriver parsed;
  ASSERT_EQ(ParseBgiFile(bytes, parsed), BgiParseError::kNone);
  EXPECT_EQ(parsed, driver);
}

// Names run from 1 to 8 characters and mode lists from 1 to 16 entries. Each call breaks one of
// these four bounds, and the writer answers with an empty file.
TEST(BgiFileTest, WriterRefusesWhatTheFormatCannotHold) {
  const std::vector<BgiMode> one_mode = {{0, 320, 200, 0x13}};
  EXPECT_TRUE(WriteBgiFile({"", one_mode}).empty());
  EXPECT_TRUE(WriteBgiFile({"NINECHARS", one_mode}).empty());
  EXPECT_TRUE(WriteBgiFile({"SVGA256", {}}).empty());
  EXPECT_TRUE(WriteBgiFile({"SVGA256", std::vector<BgiMode>(17)}).empty());
}

TEST(BgiFileTest, EveryTruncationIsDamaged) {
  const Bytes good = GoodFile();
  // Starts at the empty file, so the cuts include ones too short to hold a signature or a
  // checksum.
  for (std::size_t length = 0; length < good.size(); ++length) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Parse(cut), BgiParseError::kDamaged) << "length " << length;
  }
}

TEST(BgiFileTest, DamagedVariants) {
  // Byte offsets in the Svga256 file: 10 name length, 18 mode count, 19 first record.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Changes made without a reseal can be caught by the signature or checksum tests. The resealed
  // ones carry a good sum, so only the checks on the fields can refuse them.
  const Case cases[] = {
      {"signature", [](Bytes& b) { b[0] = 'X'; }},
      {"signature end", [](Bytes& b) { b[7] = 0; }},
      {"checksum", [](Bytes& b) { b.back() ^= 1; }},
      {"a mode byte without reseal", [](Bytes& b) { b[20] ^= 0x40; }},
      {"trailing byte",
       [](Bytes& b) {
         // Goes in ahead of the checksum, so the sum covers it and only the length gives it away.
         b.insert(b.end() - 4, 0);
         Reseal(b);
       }},
      {"trailing byte after checksum", [](Bytes& b) { b.push_back(0); }},
      {"name length 0",
       [](Bytes& b) {
         b[10] = 0;
         Reseal(b);
       }},
      {"name length 9",
       [](Bytes& b) {
         b[10] = 9;
         Reseal(b);
       }},
      {"name length 8 (eats the mode count)",
       [](Bytes& b) {
         // The name swallows the count byte at 18, so the count is then read from byte 19, which
         // belongs to the first record.
         b[10] = 8;
         Reseal(b);
       }},
      {"mode count 0",
       [](Bytes& b) {
         b[18] = 0;
         Reseal(b);
       }},
      {"mode count 17",
       [](Bytes& b) {
         b[18] = 17;
         Reseal(b);
       }},
      {"more modes than present",
       [](Bytes& b) {
         // Six records need 48 bytes, but only 40 lie before the checksum.
         b[18] = 6;
         Reseal(b);
       }},
      {"fewer modes than present",
       [](Bytes& b) {
         // Four records use 32 of the 40 bytes, and the 8 left over must not be ignored.
         b[18] = 4;
         Reseal(b);
       }},
      {"version 2, bad checksum", [](Bytes& b) { b[8] = 2; }},
  };
  for (const Case& c : cases) {
    Bytes bytes = GoodFile();
    c.damage(bytes);
    // Starts with a name of its own, so a parser that fills in the result before it has finished
    // checking is found out.
    BgiDriver driver{"KEPT", {}};
    EXPECT_EQ(ParseBgiFile(bytes, driver), BgiParseError::kDamaged) << c.what;
    EXPECT_EQ(driver.name, "KEPT") << c.what;
  }
}

TEST(BgiFileTest, UnknownVersionOnlyWithAGoodChecksum) {
  // 0x0100 is stored as 00 01, so a parser that swapped the two bytes would take it for version 1.
  for (std::uint16_t version : {0, 2, 0x100, 0xFFFF}) {
    Bytes bytes = GoodFile();
    bytes[8] = static_cast<std::uint8_t>(version & 0xFF);
    bytes[9] = static_cast<std::uint8_t>(version >> 8);
    Reseal(bytes);
    EXPECT_EQ(Parse(bytes), BgiParseError::kUnknownVersion) << version;
  }
  // A later version may be laid out otherwise: its body is not checked.
  Bytes future = {'Y', 'U', 'L', 'E', 'B', 'G', 'I', 0x1A, 2, 0, 0, 0, 0, 0};
  // These 14 bytes are just signature, version and checksum. Version 1 would need a name and modes
  // here.
  Reseal(future);
  EXPECT_EQ(Parse(future), BgiParseError::kUnknownVersion);
}

TEST(BgiFileTest, ResealedSingleByteChangesNeverReadOutside) {
  // Every byte of the body set to a few telling values, checksum made good:
  // the parser must answer without stepping outside (ASan watches).
  const Bytes good = GoodFile();
  // Skips the signature in front and the checksum behind, which Reseal rewrites anyway.
  for (std::size_t i = 8; i + 4 < good.size(); ++i) {
    for (std::uint8_t value : {0x00, 0x01, 0x08, 0x10, 0x11, 0x7F, 0xFF}) {
      Bytes bytes = good;
      bytes[i] = value;
      Reseal(bytes);
      BgiDriver driver;
      const BgiParseError error = ParseBgiFile(bytes, driver);
      // Some changes still give a valid file, such as another letter in the name. Writing the
      // result back must then give the same bytes, so the parser may not drop or adjust anything
      // it accepted.
      if (error == BgiParseError::kNone) {
        EXPECT_EQ(WriteBgiFile(driver), bytes);
      }
    }
  }
}

}  // namespace
}  // namespace platform
