// The poster: a recording that has one opens on the lit card for a second and
// then shows the show as it would without it, a second later; one without is
// the show alone. Seen through a sink that keeps every span it is given.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hosts/record/recorder.h"
#include "hosts/record/sinks.h"

namespace {

namespace fs = std::filesystem;

struct Span {
  std::uint64_t from_ms, to_ms;
  record::IndexedFrame frame;
};

std::vector<Span> g_spans;

class SpanSink : public record::Sink {
 public:
  bool Frame(record::Screen& screen, std::uint64_t from_ms, std::uint64_t to_ms,
             std::string&) override {
    g_spans.push_back({from_ms, to_ms, screen.Get()});
    return true;
  }
  bool Finish(record::Screen&, std::uint64_t, std::string&) override { return true; }
  std::uint64_t frames() const override { return g_spans.size(); }
};

constexpr record::OutputKind kSpanKinds[] = {
    {".spans", record::StagedOutput::Shape::kFile, 1, 0,
     [](const record::SinkSettings&, std::string&) -> std::unique_ptr<record::Sink> {
       return std::make_unique<SpanSink>();
     },
     ".spans", nullptr},
};

// The screen the spans show at `ms` of the recording.
const record::IndexedFrame* At(const std::vector<Span>& spans, std::uint64_t ms) {
  for (const Span& span : spans) {
    if (span.from_ms <= ms && ms < span.to_ms) return &span.frame;
  }
  return nullptr;
}

class PosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("yulecard-poster-" + std::to_string(random()));
    fs::create_directories(dir_);
    for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
      fs::copy_file(fs::path(YULE_RUN_DIR) / name, dir_ / name);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The spans of a recording with the given options, and its outcome.
  std::vector<Span> Spans(record::Options options, record::Outcome& outcome) {
    options.start.dir = dir_;
    options.output = (dir_ / "show.spans").string();
    g_spans.clear();
    record::Formats formats = record::DesktopFormats();
    formats.kinds = kSpanKinds;
    outcome = record::Record(options, formats);
    EXPECT_TRUE(outcome.error.empty()) << outcome.error;
    return std::move(g_spans);
  }

  fs::path dir_;
};

TEST_F(PosterTest, TheRecordingOpensOnTheLitCardThenPlaysTheShowASecondLater) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> keys_ms;
    std::optional<std::uint64_t> until_ms;
  };
  // However the show ends, its poster is the lit card of the whole show.
  const Case cases[] = {
      {"the whole show", {}, std::nullopt},
      {"a key during the first snow", {8'000}, std::nullopt},
      {"ended before the lights", {}, 6'000},
  };
  record::Outcome outcome;
  record::Options lit;
  const std::vector<Span> whole = Spans(lit, outcome);
  const record::IndexedFrame* lit_card = At(whole, show::kAllLitMs);
  ASSERT_NE(lit_card, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    record::Options options;
    options.keys_ms = c.keys_ms;
    options.until_ms = c.until_ms;
    record::Outcome alone_outcome, poster_outcome;
    const std::vector<Span> alone = Spans(options, alone_outcome);
    options.poster = true;
    const std::vector<Span> with = Spans(options, poster_outcome);
    ASSERT_EQ(with.size(), alone.size() + 1);
    EXPECT_EQ(with[0].from_ms, 0u);
    EXPECT_EQ(with[0].to_ms, record::kPosterMs);
    EXPECT_TRUE(with[0].frame == *lit_card);
    for (std::size_t i = 0; i < alone.size(); ++i) {
      ASSERT_EQ(with[i + 1].from_ms, alone[i].from_ms + record::kPosterMs) << "span " << i;
      ASSERT_EQ(with[i + 1].to_ms, alone[i].to_ms + record::kPosterMs) << "span " << i;
      ASSERT_TRUE(with[i + 1].frame == alone[i].frame) << "span " << i;
    }
    EXPECT_EQ(poster_outcome.exit_code, alone_outcome.exit_code);
    EXPECT_EQ(poster_outcome.end_ms, alone_outcome.end_ms);
    EXPECT_EQ(poster_outcome.recorded_ms, alone_outcome.recorded_ms + record::kPosterMs);
  }
}

// A GIF's first frame is the lit card, for exactly the poster's second: the
// frame after it is the show's own first screen, not the poster held on.
TEST_F(PosterTest, AGifsFirstFrameIsTheLitCardForASecond) {
  record::Options options;
  options.start.dir = dir_;
  options.output = (dir_ / "show.gif").string();
  options.until_ms = 2'000;
  options.poster = true;
  record::Outcome outcome;
  const std::vector<Span> spans = Spans(record::Options{}, outcome);
  const record::IndexedFrame lit = *At(spans, show::kAllLitMs);
  outcome = record::Record(options, record::DesktopFormats());
  ASSERT_TRUE(outcome.error.empty()) << outcome.error;

  int error = 0;
  GifFileType* gif = DGifOpenFileName(options.output.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_GE(gif->ImageCount, 2);
  const SavedImage& first = gif->SavedImages[0];
  ASSERT_EQ(first.ImageDesc.Width, 640);
  ASSERT_EQ(first.ImageDesc.Height, 480);
  const ColorMapObject* map = first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : gif->SColorMap;
  int differ = 0;
  for (std::size_t i = 0; i < lit.pixels.size(); ++i) {
    const GifColorType c = map->Colors[first.RasterBits[i]];
    const std::uint32_t rgb =
        static_cast<std::uint32_t>(c.Red) << 16 | static_cast<std::uint32_t>(c.Green) << 8 | c.Blue;
    differ += rgb != lit.palette[lit.pixels[i]];
  }
  EXPECT_EQ(differ, 0);
  GraphicsControlBlock control;
  ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &control), GIF_OK);
  EXPECT_EQ(control.DelayTime, static_cast<int>(record::kPosterMs / 10));
  DGifCloseFile(gif, &error);
}

}  // namespace
