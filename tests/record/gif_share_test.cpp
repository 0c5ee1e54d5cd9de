// A GIF made in shares, each coding some of the frames, and joined: the same
// bytes as one recording makes, for the whole show and for frames whose
// global table grows late (a share then guessed it wrong and the frames from
// there on are coded again); shares that do not belong together are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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

  // Joins the first round's shares into join.gif, the frames a join asks
  // for coded again by `code` in a round of `shares` shares, then of one;
  // the GIF's bytes, and the rounds it took.
  std::vector<std::uint8_t> Join(
      std::vector<std::vector<std::uint8_t>> outputs, int shares,
      const std::function<std::vector<std::uint8_t>(const GifShare&)>& code, int& rounds) {
    const fs::path path = dir_ / "join.gif";
    for (rounds = 1; rounds <= 3; ++rounds) {
      std::optional<GifShare> redo;
      std::string error;
      EXPECT_TRUE(record::JoinGifShares(outputs, path.string(), true, redo, error)) << error;
      if (!redo) break;
      EXPECT_FALSE(fs::exists(path));
      redo->count = rounds == 1 ? shares : 1;
      redo->settling_frames = record::kGifSettlingAgainFrames;
      for (redo->index = 0; redo->index < redo->count; ++redo->index) {
        outputs.push_back(code(*redo));
      }
    }
    EXPECT_LE(rounds, 3) << "a round of one share asked for more";
    return Bytes(path);
  }

  fs::path dir_;
};

// ---- Made-up frames: a small screen, one pixel more each frame ----

constexpr int kWidth = 16, kHeight = 8;

// A run of `count` frames whose colours grow at each of `late` (frames past
// the ones every share codes).
std::vector<IndexedFrame> Frames(int count, std::vector<int> late) {
  std::vector<IndexedFrame> frames;
  IndexedFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.pixels.assign(kWidth * kHeight, 0);
  for (std::size_t i = 0; i < 256; ++i) frame.palette[i] = static_cast<std::uint32_t>(i * 0x030201);
  for (int k = 0; k < count; ++k) {
    frame.pixels[static_cast<std::size_t>(k * 5 % (kWidth * kHeight))] =
        static_cast<std::uint8_t>(1 + k % 3);
    for (std::size_t j = 0; j < late.size(); ++j) {
      if (k != late[j]) continue;
      // A new colour over half the screen: over the global table, which takes it.
      const auto index = static_cast<std::uint8_t>(9 + j);
      frame.palette[index] = 0xFEDCBA - static_cast<std::uint32_t>(j);
      for (int i = 0; i < kWidth * kHeight / 2; ++i) {
        frame.pixels[static_cast<std::size_t>(i + (j % 2) * kWidth * kHeight / 2)] = index;
      }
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
    int frames;
    std::vector<int> late;
    int shares;
    int rounds;  // 1 unless a share guessed the table wrong
  };
  for (const Case& c :
       {Case{"colours settled early", 120, {10}, 3, 1}, Case{"a colour late", 120, {45}, 3, 2},
        Case{"a colour in the last chunk", 100, {90}, 2, 1},
        Case{"a colour late, and one after the next round settled", 800, {45, 700}, 3, 3},
        Case{"more shares than chunks", 40, {35}, 6, 1}, Case{"one share", 90, {60}, 1, 1}}) {
    SCOPED_TRACE(c.name);
    const std::vector<IndexedFrame> frames = Frames(c.frames, c.late);
    const std::vector<std::uint8_t> whole = WriteFrames(dir_ / "whole.gif", frames, std::nullopt);
    std::vector<std::vector<std::uint8_t>> shares;
    for (int i = 0; i < c.shares; ++i) {
      shares.push_back(WriteFrames(dir_ / "share", frames, Share(c.shares, i)));
    }
    int rounds = 0;
    const std::vector<std::uint8_t> joined = Join(
        shares, c.shares,
        [&](const GifShare& share) { return WriteFrames(dir_ / "again", frames, share); }, rounds);
    EXPECT_EQ(rounds, c.rounds);
    EXPECT_EQ(joined, whole);
  }
}

TEST_F(GifShareTest, SharesThatDoNotBelongTogetherAreRefused) {
  const std::vector<IndexedFrame> frames = Frames(80, {10});
  std::vector<std::vector<std::uint8_t>> shares;
  for (int i = 0; i < 3; ++i) {
    shares.push_back(WriteFrames(dir_ / "share", frames, Share(3, i)));
  }
  std::vector<std::uint8_t> cut = shares[1];
  cut.resize(cut.size() - 7);
  std::vector<std::uint8_t> longer = shares[1];
  longer.push_back(0);
  const std::vector<std::uint8_t> other =
      WriteFrames(dir_ / "share", Frames(81, {10}), Share(3, 1));
  const std::vector<std::uint8_t> whole = WriteFrames(dir_ / "whole.gif", frames, std::nullopt);
  GifShare later = Share(1, 0);
  later.from_frame = 40;
  const std::vector<std::uint8_t> again = WriteFrames(dir_ / "share", frames, later);
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> shares;
  };
  for (const Case& c : {Case{"one missing", {shares[0], shares[2]}},
                        Case{"one twice", {shares[0], shares[1], shares[1], shares[2]}},
                        Case{"one cut short", {shares[0], cut, shares[2]}},
                        Case{"one longer", {shares[0], longer, shares[2]}},
                        Case{"one of another show", {shares[0], other, shares[2]}},
                        Case{"a GIF", {shares[0], whole, shares[2]}},
                        Case{"a round again without the first", {again}}, Case{"none", {}}}) {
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
    int rounds = 0;
    const std::vector<std::uint8_t> joined = Join(
        shares, c.shares, [&](const GifShare& share) { return record(share, "again.gif"); },
        rounds);
    EXPECT_EQ(rounds, c.redone ? 2 : 1);
    EXPECT_EQ(joined.size(), whole.size());
    EXPECT_TRUE(joined == whole);
  }
}

}  // namespace
