// yulecard-make's kinds of output, each from the built program: the card
// folder and its words, the recording the recorder makes of that folder, the
// still with every bulb lit, the one-file card; and the refusals.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/card_words.h"
#include "golden/phase_ends.h"
#include "hosts/common/card_for.h"
#include "hosts/record/recorder.h"
#include "make/maker_run.h"
#include "make/photo_files.h"
#include "winter/light_data.h"

namespace {

using namespace maker_run;  // Scratch, RunMaker, Outcome, Lines, and fs
using photo_files::Bytes;

// What a recording with the poster says of its length: the show's, and the
// recording's with the poster's second before it.
std::string PosterLengthText() {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f s of show in %.1f s",
                static_cast<double>(golden::kShowMs) / 1000,
                static_cast<double>(golden::kShowMs + record::kPosterMs) / 1000);
  return text;
}

// The path is put into shell commands without quotes, so the run folder's name must hold nothing
// that the shell would split or expand.
const std::string kRecorder = std::string(YULE_RUN_DIR) + "/yulecard-record";
// A name of the photo's own that no output may carry.
constexpr const char* kPhotoName = "anna-and-dave-at-home.png";

// Wraps one argument for the shell in single quotes. A single quote cannot stand inside such
// quotes, so it closes them, adds an escaped one and opens them again: it's becomes 'it'\''s'.
// Empty text becomes '', which still reaches the program as an empty argument; without the quotes
// it would vanish and the option before it would take the next word as its value.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

fs::path MakePhoto(const Scratch& scratch) {
  const fs::path photo = scratch.path() / kPhotoName;
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so compiles only
  // in functions that return void. The path comes back even when saving failed.
  EXPECT_TRUE(photo_files::Save(photo_files::TwoHalves(800, 600, {30, 40, 120}, {200, 210, 220}),
                                photo, "png"));
  return photo;
}

std::string Text(const Bytes& bytes) {
  // Zero bytes are kept, so a later find() looks through the whole of a binary file and does not
  // stop at its first zero.
  return std::string(bytes.begin(), bytes.end());
}

// The card yulecard plays from `folder` with the texts `common` gives.
show::Card CardOf(const fs::path& folder, const hosts::cli::Common& common) {
  // A card that cannot be loaded is marked as a failure here, and an empty card is returned in
  // place of reading an empty optional, so the caller's comparisons still run.
  std::string error;
  const std::optional<show::Card> card = hosts::CardFor({folder, {}}, common, error);
  EXPECT_TRUE(card) << error;
  return card.value_or(show::Card{});
}

TEST(MakeOutputsTest, ACardFolderKeepsItsWordsAsYulecardTakesThem) {
  const Scratch scratch;
  const fs::path bare = scratch.path() / "bare";
  fs::create_directory(bare);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> texts;  // option, line
  };
  const Case cases[] = {
      {"none", {}},
      {"the greeting's two texts",
       {{"opening-lead", "HAPPY NEW YEAR"}, {"opening-text", "FROM ANNA AND DAVE"}}},
      {"every text, three lines, blanks kept",
       {{"opening-lead", "  TO YOU"},
        {"opening-lead", "ALL "},
        {"opening-lead", ""},
        {"opening-text", "#1 DAD"},
        {"closing-lead", "a: b: c"},
        {"closing-text", "BYE"}}},
      {"an accent typed decomposed", {{"closing-lead", "Joyeux Noe\xCC\x88l"}}},
      {"a text left out", {{"opening-lead", ""}, {"closing-text", "\xE2\x99\xA5"}}},
      {"another code page, a fold",
       {{"closing-text", "WESOŁYCH ŚWIĄT"}, {"opening-lead", "DAVE’S"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosts::cli::Common common;
    std::string arguments;
    for (const auto& [option, line] : c.texts) {
      arguments += std::string(" --") + option + " " + Quoted(line);
      for (const show::CardTextWords& text : show::kCardTexts) {
        if (std::string(option) != text.key) continue;
        auto& lines = common.card_texts[static_cast<std::size_t>(text.id)];
        if (!lines) lines.emplace();
        lines->push_back(line);
      }
    }
    const fs::path card = scratch.path() / c.name;
    const Outcome outcome = RunMaker(scratch, arguments + " -o " + Quoted(card.string() + "/"));
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(fs::exists(card / "WORDS.TXT"), !c.texts.empty());
    const show::Card made = CardOf(card, {});
    const show::Card asked = CardOf(bare, common);
    EXPECT_EQ(made.opening.lead, asked.opening.lead);
    EXPECT_EQ(made.opening.particle, asked.opening.particle);
    EXPECT_EQ(made.closing.lead, asked.closing.lead);
    EXPECT_EQ(made.closing.particle, asked.closing.particle);
    EXPECT_EQ(made.code_page, asked.code_page);
  }
}

// The words file that cannot be written takes the picture written before it away.
TEST(MakeOutputsTest, ACardFolderIsWholeOrNotThere) {
  const Scratch scratch;
  const fs::path card = scratch.path() / "card";
  // An entry inside the WORDS.TXT folder keeps it from being removed or replaced as an empty
  // folder would be, so the words cannot be written there. The opening lead in the command is what
  // makes a words file necessary.
  fs::create_directories(card / "WORDS.TXT" / "in the way");
  const Outcome outcome = RunMaker(scratch, "--opening-lead HELLO -o " + card.string());
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
  EXPECT_TRUE(
      outcome.err.starts_with("yulecard-make: cannot write " + (card / "WORDS.TXT").string()))
      << outcome.err;
  EXPECT_FALSE(fs::exists(card / "SAPIN640.BMP"));
}

TEST(MakeOutputsTest, WordsTheCardCannotShowWriteNothing) {
  const Scratch scratch;
  struct Case {
    std::string arguments;
    std::string says;
  };
  const Case cases[] = {
      {"--opening-lead 'PRICE 5 \xE2\x82\xAC'",
       "--opening-lead, line 1, column 9: \"\xE2\x82\xAC\" cannot be drawn: the card's letters are "
       "those of a PC (Latin, Greek or Cyrillic letters, digits and punctuation)"},
      {"--closing-text A --closing-text B --closing-text C --closing-text D",
       "--closing-text, line 4: a text holds at most 3 lines"},
      {"--opening-text " + std::string(39, 'X'),
       "--opening-text, line 1, column 39: \"X\" is past the 38 characters a line holds"},
  };
  for (const char* out : {"card/", "card.gif", "card.png", "card.html"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(out) + " " + c.arguments);
      const fs::path path = scratch.path() / out;
      const Outcome outcome = RunMaker(scratch, c.arguments + " -o " + path.string());
      EXPECT_EQ(outcome.code, 2);
      EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
      EXPECT_EQ(outcome.err, "yulecard-make: " + c.says + "\n");
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

// The recording is the one yulecard-record makes of the card folder the same
// command makes, and the private folder it plays from is gone after it.
// Made words say the code page that draws them, after the output is written, and each
// fold of the typing before, for a recording and a card folder alike.
TEST(MakeOutputsTest, TheReportSaysTheCodePageAndEachFold) {
  const Scratch scratch;
  struct Case {
    std::string arguments;
    std::string out;
    std::vector<std::string> said;  // the lines about the words, in order
  };
  const Case cases[] = {
      {"--opening-lead 'JOYEUX NOËL' --opening-text 'DE LA PART DE RENÉE'",
       "c.gif",
       {"the words are drawn with the PC's Western European letters (code page 850)"}},
      {"--closing-text 'WESOŁYCH ŚWIĄT'",
       "pl/",
       {"the words are drawn with the PC's Central European letters (code page 852)"}},
      {"--opening-lead 'С НОВЫМ ГОДОМ'",
       "ru/",
       {"the words are drawn with the PC's Cyrillic letters (code page 866)"}},
      {"--opening-text 'LOVE FROM DAVE’S FAMILY'",
       "en/",
       {"’ was written as '", "the words are drawn with the PC's US letters (code page 437)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const fs::path path = scratch.path() / c.out;
    const Outcome outcome = RunMaker(scratch, c.arguments + " -o " + path.string());
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    std::vector<std::string> said;
    std::istringstream lines(outcome.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" was written as ") != std::string::npos ||
          line.find("drawn with") != std::string::npos) {
        said.push_back(line.substr(std::string("yulecard-make: ").size()));
      }
    }
    EXPECT_EQ(said, c.said) << outcome.err;
  }
}

TEST(MakeOutputsTest, AGifIsTheRecordersOfTheCardFolder) {
  const Scratch scratch;
  const fs::path photo = MakePhoto(scratch);
  const fs::path temporary = scratch.path() / "tmp";
  fs::create_directory(temporary);
  const std::string card =
      "--photo " + photo.string() + " --place full --opening-lead 'HAPPY NEW YEAR' ";
  ASSERT_EQ(RunMaker(scratch, card + "-o " + (scratch.path() / "card/").string()).code, 0);
  const fs::path gif = scratch.path() / "card.gif";
  const Outcome made =
      RunMaker(scratch, card + "-o " + gif.string(), kMaker, "TMPDIR=" + temporary.string());
  ASSERT_EQ(made.code, 0) << made.err;
  // The show's length after the poster's second.
  EXPECT_TRUE(
      made.err.starts_with("yulecard-make: " + gif.string() + ", " + PosterLengthText() + ", "))
      << made.err;
  EXPECT_TRUE(fs::is_empty(temporary));
  const fs::path recorded = scratch.path() / "recorded.gif";
  const auto record = [&](const std::string& options) {
    return std::system((kRecorder + " " + options + " --dir " + (scratch.path() / "card").string() +
                        " -o " + recorded.string() + " 2>/dev/null")
                           .c_str());
  };
  ASSERT_EQ(record("--poster"), 0);
  EXPECT_TRUE(photo_files::Read(gif) == photo_files::Read(recorded));
  // Without the poster, the show alone: the recorder's exact show.
  const fs::path alone = scratch.path() / "alone.gif";
  ASSERT_EQ(RunMaker(scratch, card + "--no-poster -o " + alone.string()).code, 0);
  ASSERT_EQ(record(""), 0);
  EXPECT_TRUE(photo_files::Read(alone) == photo_files::Read(recorded));

  // Played once, asked of either program: the same again, without the loop.
  const fs::path once = scratch.path() / "once.gif";
  ASSERT_EQ(RunMaker(scratch, card + "--no-loop -o " + once.string()).code, 0);
  ASSERT_EQ(record("--poster --no-loop"), 0);
  const auto looped = photo_files::Read(gif), played_once = photo_files::Read(once);
  EXPECT_TRUE(played_once == photo_files::Read(recorded));
  const std::string kLoop = "NETSCAPE2.0";
  EXPECT_NE(std::search(looped.begin(), looped.end(), kLoop.begin(), kLoop.end()), looped.end());
  EXPECT_EQ(std::search(played_once.begin(), played_once.end(), kLoop.begin(), kLoop.end()),
            played_once.end());
}

TEST(MakeOutputsTest, AVideoHasTheWholeShow) {
  if (std::system("command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null") != 0) {
    GTEST_SKIP() << "no ffmpeg and ffprobe to make and read the video";
  }
  const Scratch scratch;
  const fs::path video = scratch.path() / "card.mp4";
  const Outcome made = RunMaker(scratch, "--closing-text 'SEE YOU' -o " + video.string());
  ASSERT_EQ(made.code, 0) << made.err;
  unsigned long long frames = 0;
  ASSERT_EQ(
      std::sscanf(made.err.c_str(),
                  ("yulecard-make: " + video.string() + ", " + PosterLengthText() + ", %llu frames")
                      .c_str(),
                  &frames),
      1)
      << made.err;
  const fs::path probed = scratch.path() / "probe.txt";
  ASSERT_EQ(std::system(("ffprobe -v error -select_streams v:0 -show_entries "
                         "stream=duration -of default=nw=1:nk=1 " +
                         video.string() + " >" + probed.string())
                            .c_str()),
            0);
  double seconds = 0;
  std::FILE* file = std::fopen(probed.c_str(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fscanf(file, "%lf", &seconds), 1);
  std::fclose(file);
  // Every frame counted, the last lasting to the end, after the poster's second.
  EXPECT_NEAR(seconds, static_cast<double>(frames) / 25, 0.001);
  EXPECT_NEAR(seconds, static_cast<double>(golden::kShowMs + record::kPosterMs) / 1000, 0.5);
}

// An indexed PNG's colour indices, top row first; empty when it is not one.
std::vector<std::uint8_t> PngIndices(const fs::path& path, int& width, int& height) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> indices;
  // libpng reports an error by jumping back to this point with a value other than zero. The
  // reading is then skipped and control goes on to the clean-up, which both outcomes share.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    // The identity transform leaves the colour indices as stored; expanding them to RGB would lose
    // what is to be compared.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8) {
      png_bytepp rows = png_get_rows(png, info);
      // The rows belong to libpng and go when the read struct is destroyed, so they are copied
      // first. At 8 bits a pixel, one byte is one index.
      for (int y = 0; y < height; ++y) indices.insert(indices.end(), rows[y], rows[y] + width);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return indices;
}

// The BMP's colour indices, top row first (it holds them bottom row first).
std::vector<std::uint8_t> BmpIndices(const Bytes& bmp) {
  // The header gives the start of the pixels as a little-endian number at byte 10. The bytes 36 04
  // 00 in hex make 54 + 4 * 256 = 1078, which is the 14 and 40 bytes of headers and 256 palette
  // entries of 4 bytes.
  const std::size_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16;
  std::vector<std::uint8_t> indices;
  // The picture's top row is the last one stored, so the walk starts at row 479. Rows are 640
  // bytes, a multiple of four, and so have no padding between them.
  for (int y = 479; y >= 0; --y) {
    const auto row = bmp.begin() + static_cast<std::ptrdiff_t>(offset + y * 640u);
    indices.insert(indices.end(), row, row + 640);
  }
  return indices;
}

// The still is the card's picture with a bulb over each of the 33 places, for
// a crop to be checked against the bulbs; elsewhere only a few flakes of the
// snow that fell before the lights differ.
TEST(MakeOutputsTest, AStillShowsEveryBulbLitOnThePicture) {
  const Scratch scratch;
  const fs::path photo = MakePhoto(scratch);
  for (const char* place : {"frame", "full"}) {
    SCOPED_TRACE(place);
    const std::string card = "--photo " + photo.string() + " --place " + place + " ";
    const fs::path folder = scratch.path() / place;
    const fs::path still = scratch.path() / (std::string(place) + ".png");
    ASSERT_EQ(RunMaker(scratch, card + "-o " + folder.string() + "/").code, 0);
    const Outcome made = RunMaker(scratch, card + "-o " + still.string());
    ASSERT_EQ(made.code, 0) << made.err;
    int width = 0, height = 0;
    const std::vector<std::uint8_t> shown = PngIndices(still, width, height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    ASSERT_EQ(shown.size(), 640u * 480u) << "not an indexed PNG";
    const std::vector<std::uint8_t> picture =
        BmpIndices(photo_files::Read(folder / "SAPIN640.BMP"));
    std::vector<bool> bulb(shown.size());
    for (const winter::LightPosition& at : winter::LightPositions) {
      bool differs = false;
      for (int y = at.y; y < at.y + winter::kLightSize; ++y) {
        for (int x = at.x; x < at.x + winter::kLightSize; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * 640 + x;
          // One changed pixel is enough for a bulb to count as lit, since parts of its square may
          // match the picture. The whole square is marked all the same, to keep it out of the
          // count of flakes.
          differs = differs || shown[i] != picture[i];
          bulb[i] = true;
        }
      }
      EXPECT_TRUE(differs) << "no bulb at " << at.x << "," << at.y;
    }
    int elsewhere = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) elsewhere += !bulb[i] && shown[i] != picture[i];
    // The limit works out at 307 of the 307200 pixels.
    EXPECT_LT(elsewhere, 640 * 480 / 1000);
    EXPECT_EQ(Text(photo_files::Read(still)).find(kPhotoName), std::string::npos);
  }
}

// A FIFO whose reader waits takes the still whole, as yulecard-record writes
// one: the reader sees the end of the file only after the last byte.
TEST(MakeOutputsTest, AFifoWithAReaderTakesTheWholeStill) {
  const Scratch scratch;
  const fs::path file = scratch.path() / "still.png", fifo = scratch.path() / "fifo.png";
  ASSERT_EQ(RunMaker(scratch, "-o " + file.string()).code, 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The reader is there before the maker starts, and stops at the first end of file.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Bytes read_bytes;
  std::thread reader([&] {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, -1) < 0) return;
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      read_bytes.insert(read_bytes.end(), buffer, buffer + n);
    }
    close(fd);
  });
  const Outcome made = RunMaker(scratch, "-o " + fifo.string(), "timeout -s KILL 60 " + kMaker);
  reader.join();
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_TRUE(read_bytes == photo_files::Read(file)) << read_bytes.size() << " bytes read";
}

// The private folder a recording or a still is played from is locked for the
// run's life: the next run removes one that a killed run left, and only that.
TEST(MakeOutputsTest, AKilledRunsPrivateFolderIsRemovedByTheNext) {
  const Scratch scratch;
  const fs::path temporary = scratch.path() / "tmp";
  fs::create_directories(temporary / "yulecard-make-Left01" / "card");
  fs::create_directories(temporary / "yulecard-make-Held01");
  const int held = open((temporary / "yulecard-make-Held01").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // a running maker's
  const Outcome made = RunMaker(scratch, "-o " + (scratch.path() / "still.png").string(), kMaker,
                                "TMPDIR=" + temporary.string());
  close(held);
  EXPECT_EQ(made.code, 0) << made.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temporary)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"yulecard-make-Held01"});
}

std::optional<Bytes> FromBase64(const std::string& text) {
  Bytes bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    // strchr also finds the zero that ends the digits, so a zero byte in the text needs its own
    // test or it would pass as digit 64.
    if (at == nullptr || c == '\0') return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  return bytes;
}

// The value of "key" in the card's data, a string of base64; nothing when absent.
std::optional<std::string> DataValue(const std::string& data, const std::string& key) {
  const std::size_t at = data.find("\"" + key + "\":\"");
  if (at == std::string::npos) return std::nullopt;
  // The 4 counts the quotes around the key, the colon and the value's opening quote. The search
  // allows no space around the colon, and base64 holds no quotes, so the next quote ends the
  // value.
  const std::size_t start = at + key.size() + 4;
  return data.substr(start, data.find('"', start) - start);
}

// A copy of yulecard-make in a folder of the test's own with `beside` it, so
// that folder is its data folder.
std::string MakerWith(const Scratch& scratch, const std::vector<fs::path>& beside) {
  const fs::path folder = scratch.path() / "program";
  fs::create_directories(folder);
  fs::copy_file(kMaker, folder / "yulecard-make", fs::copy_options::overwrite_existing);
  for (const fs::path& file : beside) {
    fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
  }
  return (folder / "yulecard-make").string();
}

TEST(MakeOutputsTest, TheOneFileCardHoldsTheCardFolder) {
  const Scratch scratch;
  // The build puts the card's player beside the driver file; until it does,
  // the web build's own is put there in a copy of the program's folder.
  const fs::path run = YULE_RUN_DIR;
  const fs::path web = fs::path(YULE_SOURCE_DIR) / "build-web" / "yulecard-card.html";
  std::string maker = kMaker;
  if (!fs::exists(run / "yulecard-card.html")) {
    if (!fs::exists(web)) GTEST_SKIP() << "no card player: bash web/build makes it";
    maker = MakerWith(scratch, {run / "SVGA256.BGI", web});
  }
  const fs::path photo = MakePhoto(scratch);
  struct Case {
    const char* name;
    std::string texts;
    std::string words;  // the still's
    std::string kept;   // the end of what it says
    std::string site;   // --site
    std::string make_own;
  };
  // Where scripts do not run: the card's words as text (markup in them too)
  // and the lit card; and what stderr says of the words kept.
  const Case cases[] = {
      {"words",
       "--opening-lead 'HAPPY NEW YEAR' --opening-text 'FROM ANNA AND DAVE' --closing-lead "
       "'<b>A & B</b>' ",
       "<p>HAPPY NEW YEAR</p><p>FROM ANNA AND DAVE</p><p>&lt;b&gt;A &amp; B&lt;/b&gt;</p>"
       "<p>CHRISMAS EVE.</p>",
       "yulecard-make: the closing greeting's sparks' text keeps the original's words: CHRISMAS "
       "EVE.\n",
       "https://cards.example/?a&b", R"(<a id="make-own" href="https://cards.example/?a&amp;b">)"},
      {"no-words", "",
       "<p>...HAPPY AND FINE ...</p><p>...END OF YEAR.</p><p>NEW YEAR&#39;S EVE.......</p>"
       "<p>CHRISMAS EVE.</p>",
       "", "", R"(<a id="make-own" hidden>Make your own card</a>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string card = "--photo " + photo.string() + " " + c.texts;
    const fs::path folder = scratch.path() / c.name;
    const fs::path page = scratch.path() / (std::string(c.name) + ".html");
    const std::string site = c.site.empty() ? "" : "--site '" + c.site + "' ";
    const fs::path still = scratch.path() / (std::string(c.name) + ".png");
    ASSERT_EQ(RunMaker(scratch, card + "-o " + folder.string() + "/", maker).code, 0);
    ASSERT_EQ(RunMaker(scratch, card + "-o " + still.string(), maker).code, 0);
    const Outcome made = RunMaker(scratch, card + site + "-o " + page.string(), maker);
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(made.err.ends_with(c.kept)) << made.err;
    const std::string html = Text(photo_files::Read(page));
    EXPECT_LE(html.size(), 1024u * 1024u);
    EXPECT_EQ(html.find(kPhotoName), std::string::npos);
    // The notices of all it holds, in a comment at its top; both fonts are
    // our own, so no font licence among them.
    ASSERT_TRUE(html.starts_with("<!doctype html>\n<!--\n")) << html.substr(0, 40);
    const std::string notices = html.substr(0, html.find("-->"));
    for (const char* notice :
         {"Copyright (c) 2026 The yulecard developers", "The Emscripten Authors", "Rich Felker"}) {
      EXPECT_NE(notices.find(notice), std::string::npos) << notice;
    }
    EXPECT_EQ(notices.find("FONT LICENSE"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"yulecard-words\">" + c.words + "</div>"), std::string::npos);
    const std::string poster = R"(<img id="yulecard-poster" src="data:image/png;base64,)";
    const std::size_t poster_at = html.find(poster);
    ASSERT_NE(poster_at, std::string::npos);
    const std::size_t png_at = poster_at + poster.size();
    EXPECT_TRUE(FromBase64(html.substr(png_at, html.find('"', png_at) - png_at)) ==
                photo_files::Read(still));
    // Its recipient is offered no picture control that refuses photos, but
    // the site, where its address is known.
    EXPECT_EQ(html.find("Use your own picture"), std::string::npos);
    EXPECT_NE(html.find(c.make_own), std::string::npos) << c.make_own;
    const std::string open = R"(<script id="yulecard-card-data" type="application/json">)";
    const std::size_t at = html.find(open);
    ASSERT_NE(at, std::string::npos);
    const std::string data = html.substr(at + open.size(), html.find("</script>", at) - at);
    ASSERT_TRUE(data.starts_with("{\"")) << data.substr(0, 40);

    const auto words = DataValue(data, "words");
    ASSERT_EQ(words.has_value(), fs::exists(folder / "WORDS.TXT"));
    if (words) {
      EXPECT_TRUE(FromBase64(*words) == photo_files::Read(folder / "WORDS.TXT"));
    }

    const auto packed = DataValue(data, "picture");
    ASSERT_TRUE(packed);
    const std::optional<Bytes> deflated = FromBase64(*packed);
    ASSERT_TRUE(deflated);
    const Bytes bmp = photo_files::Read(folder / "SAPIN640.BMP");
    Bytes inflated(bmp.size() + 1);
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, deflated->data(), deflated->size()), Z_OK);
    inflated.resize(size);
    EXPECT_TRUE(inflated == bmp);
  }
}

// What the program needs beside it, and what it says without: one line, nothing written.
TEST(MakeOutputsTest, WithoutItsDataFolderItSaysWhatIsMissing) {
  const Scratch scratch;
  struct Case {
    const char* out;
    bool driver;  // SVGA256.BGI beside the program
    std::string says;
  };
  // The second case lacks the player too, yet expects the driver to be named: the driver is the
  // first thing missed.
  const Case cases[] = {
      {"card.html", true,
       "the card's player yulecard-card.html is not installed beside SVGA256.BGI in "},
      {"card.html", false, "the show's driver file SVGA256.BGI is not installed beside"},
      {"card.gif", false, "the show's driver file SVGA256.BGI is not installed beside"},
      {"card.png", false, "the show's driver file SVGA256.BGI is not installed beside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.out) + (c.driver ? " with the driver" : ""));
    // Clears the program folder of the round before. Otherwise the driver copied for the first
    // case would still be there for those that must run without it.
    fs::remove_all(scratch.path() / "program");
    const std::string maker =
        MakerWith(scratch, c.driver ? std::vector<fs::path>{fs::path(YULE_RUN_DIR) / "SVGA256.BGI"}
                                    : std::vector<fs::path>{});
    const fs::path out = scratch.path() / c.out;
    const Outcome outcome = RunMaker(scratch, "-o " + out.string(), maker);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("yulecard-make: cannot make " + out.string() + ": " + c.says),
              std::string::npos)
        << outcome.err;
    if (std::string(c.out).ends_with(".html") && c.driver) {
      EXPECT_NE(outcome.err.find("bash web/build"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
