// A GIF made in shares, each coding some of the frames, and joined: the same
// bytes as one recording makes, for the whole show and for frames whose
// global table grows late (a share then guessed it wrong and the rest is
// coded again); shares that do not belong together are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "assets/bmp_file.h"
#include "assets/card_words.h"
#include "hosts/record/gif_writer.h"
#include "hosts/record/recorder.h"
#include "hosts/record/sinks.h"
#include "winter/light_data.h"

namespace {

namespace fs = std::filesystem;
using record::GifShare;
using record::IndexedFrame;

GifShare Share(int count, int index) {
  GifShare share;
  share.count = count;
  share.index = index;
  return share;
}

std::vector<std::uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GifShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("yulecard-gif-share-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Joins the shares into join.gif, coding the rest again once if the join
  // asks (`make_rest` writes it); the GIF's bytes. `redone`: whether it asked.
  template <typename MakeRest>
  std::vector<std::uint8_t> Join(std::vector<std::vector<std::uint8_t>> shares, MakeRest make_rest,
                                 bool& redone) {
    const fs::path path = dir_ / "join.gif";
    std::optional<GifShare> redo;
    std::string error;
    EXPECT_TRUE(record::JoinGifShares(shares, path.string(), true, redo, error)) << error;
    redone = redo.has_value();
    if (redo) {
      EXPECT_FALSE(fs::exists(path));
      shares.push_back(make_rest(*redo));
      std::optional<GifShare> again;
      EXPECT_TRUE(record::JoinGifShares(shares, path.string(), true, again, error)) << error;
      EXPECT_FALSE(again.has_value());
    }
    return Bytes(path);
  }

  fs::path dir_;
};

// ---- Made-up frames: a small screen, one pixel more each frame ----

constexpr int kWidth = 16, kHeight = 8;

// Frame k of a run of `count` whose colours grow at `late` (a frame past the
// ones every share codes).
std::vector<IndexedFrame> Frames(int count, int late) {
  std::vector<IndexedFrame> frames;
  IndexedFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.pixels.assign(kWidth * kHeight, 0);
  for (std::size_t i = 0; i < 256; ++i) frame.palette[i] = static_cast<std::uint32_t>(i * 0x030201);
  for (int k = 0; k < count; ++k) {
    frame.pixels[static_cast<std::size_t>(k * 5 % (kWidth * kHeight))] =
        static_cast<std::uint8_t>(1 + k % 3);
    if (k == late) {
      // A new colour over half the screen: over the global table, which takes it.
      frame.palette[9] = 0xFEDCBA;
      for (int i = 0; i < kWidth * kHeight / 2; ++i) frame.pixels[static_cast<std::size_t>(i)] = 9;
    }
    frames.push_back(frame);
  }
  return frames;
}

std::vector<std::uint8_t> WriteFrames(const fs::path& path, const std::vector<IndexedFrame>& frames,
                                      const std::optional<GifShare>& share) {
  record::GifWriter gif;
  if (share) gif.set_share(*share);
  std::string error;
  EXPECT_TRUE(gif.Open(path.string(), kWidth, kHeight, error)) << error;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_TRUE(gif.Add(frames[k], 20 * k, error)) << error;
  }
  EXPECT_TRUE(gif.Finish(20 * frames.size() + 500, error)) << error;
  return Bytes(path);
}

TEST_F(GifShareTest, SharesJoinToTheSameBytes) {
  struct Case {
    const char* name;
    int frames, late, shares;
    bool redone;  // a share guessed the table wrong
  };
  for (const Case& c :
       {Case{"colours settled early", 120, 10, 3, false}, Case{"a colour late", 120, 45, 3, true},
        Case{"a colour in the last chunk", 100, 90, 2, false},
        Case{"more shares than chunks", 40, 35, 6, false}, Case{"one share", 90, 60, 1, false}}) {
    SCOPED_TRACE(c.name);
    const std::vector<IndexedFrame> frames = Frames(c.frames, c.late);
    const std::vector<std::uint8_t> whole = WriteFrames(dir_ / "whole.gif", frames, std::nullopt);
    std::vector<std::vector<std::uint8_t>> shares;
    for (int i = 0; i < c.shares; ++i) {
      shares.push_back(WriteFrames(dir_ / "share", frames, Share(c.shares, i)));
    }
    bool redone = false;
    const std::vector<std::uint8_t> joined = Join(
        shares, [&](const GifShare& rest) { return WriteFrames(dir_ / "rest", frames, rest); },
        redone);
    EXPECT_EQ(redone, c.redone);
    EXPECT_EQ(joined, whole);
  }
}

TEST_F(GifShareTest, SharesThatDoNotBelongTogetherAreRefused) {
  const std::vector<IndexedFrame> frames = Frames(80, 10);
  std::vector<std::vector<std::uint8_t>> shares;
  for (int i = 0; i < 3; ++i) {
    shares.push_back(WriteFrames(dir_ / "share", frames, Share(3, i)));
  }
  std::vector<std::uint8_t> cut = shares[1];
  cut.resize(cut.size() - 7);
  std::vector<std::uint8_t> longer = shares[1];
  longer.push_back(0);
  const std::vector<std::uint8_t> other = WriteFrames(dir_ / "share", Frames(81, 10), Share(3, 1));
  const std::vector<std::uint8_t> whole = WriteFrames(dir_ / "whole.gif", frames, std::nullopt);
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> shares;
  };
  for (const Case& c : {Case{"one missing", {shares[0], shares[2]}},
                        Case{"one twice", {shares[0], shares[1], shares[1], shares[2]}},
                        Case{"one cut short", {shares[0], cut, shares[2]}},
                        Case{"one longer", {shares[0], longer, shares[2]}},
                        Case{"one of another show", {shares[0], other, shares[2]}},
                        Case{"a GIF", {shares[0], whole, shares[2]}}, Case{"none", {}}}) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "join.gif";
    std::optional<GifShare> redo;
    std::string error;
    EXPECT_FALSE(record::JoinGifShares(c.shares, path.string(), true, redo, error));
    EXPECT_EQ(error,
              "cannot write " + path.string() + ": the shares of the GIF do not fit together");
    EXPECT_FALSE(fs::exists(path));
  }
}

// ---- The show, recorded in shares as the page's workers do ----

TEST_F(GifShareTest, TheShowInSharesIsTheShowsGif) {
  for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
    fs::copy_file(fs::path(YULE_RUN_DIR) / name, dir_ / name);
  }
  // A card folder of its own with this picture.
  const auto CardDir = [&](const char* name, const assets::IndexedPicture& picture) {
    const fs::path dir = dir_ / name;
    fs::create_directories(dir);
    const std::vector<std::uint8_t> bmp = assets::EncodeBmp(picture);
    std::ofstream(dir / "SAPIN640.BMP", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    fs::copy_file(dir_ / "SVGA256.BGI", dir / "SVGA256.BGI");
    return dir;
  };
  show::Card words;
  ASSERT_EQ(assets::TakeCardText({"HAPPY NEW YEAR"}, "--opening-lead", words,
                                 show::CardTextId::kOpeningLead),
            "");
  // Colours that only the lit bulbs cover: the lit card, which opens the
  // GIF, lacks them, and the picture drawn shows them after the first
  // frames, taken into the global table (each row shows more colours than a
  // table of its own would save bits on): a share guesses the table wrong.
  assets::IndexedPicture hidden;
  for (std::size_t i = 0; i < 256; ++i) {
    hidden.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 7)};
  }
  hidden.pixels.resize(assets::kPictureWidth * assets::kPictureHeight);
  for (std::size_t i = 0; i < hidden.pixels.size(); ++i) {
    hidden.pixels[i] = static_cast<std::uint8_t>(16 + i % assets::kPictureWidth % 84);
  }
  for (std::size_t bulb = 0; bulb < winter::LightPositions.size(); ++bulb) {
    const auto [x, y] = winter::LightPositions[bulb];
    for (int dy = 4; dy < 7; ++dy) {
      for (int dx = 4; dx < 7; ++dx) {
        hidden.pixels[static_cast<std::size_t>((y + dy) * assets::kPictureWidth + x + dx)] =
            static_cast<std::uint8_t>(100 + (bulb * 3 + dx - 4) % 99);
      }
    }
  }
  const fs::path hidden_dir = CardDir("hidden", hidden);
  struct Case {
    const char* name;
    show::Card card;
    fs::path dir;
    int shares;
    bool redone;
  };
  for (const Case& c : {Case{"the original card", {}, dir_, 3, false},
                        Case{"a card with words", words, dir_, 2, false},
                        Case{"colours the lit card hides", {}, hidden_dir, 3, true}}) {
    SCOPED_TRACE(c.name);
    record::Options options;
    options.program = "gif-share-test";
    options.start.dir = c.dir;
    options.card = c.card;
    options.poster = true;
    const auto record = [&](const std::optional<GifShare>& share, const char* name) {
      options.gif_share = share;
      options.output = (dir_ / name).string();
      const record::Outcome outcome = record::Record(options, record::DesktopFormats());
      EXPECT_TRUE(outcome.error.empty()) << outcome.error;
      return Bytes(dir_ / name);
    };
    const std::vector<std::uint8_t> whole = record(std::nullopt, "whole.gif");
    std::vector<std::vector<std::uint8_t>> shares;
    for (int i = 0; i < c.shares; ++i) shares.push_back(record(Share(c.shares, i), "share.gif"));
    bool redone = false;
    const std::vector<std::uint8_t> joined = Join(
        shares, [&](const GifShare& rest) { return record(rest, "rest.gif"); }, redone);
    EXPECT_EQ(redone, c.redone);
    EXPECT_EQ(joined.size(), whole.size());
    EXPECT_TRUE(joined == whole);
  }
}

}  // namespace
