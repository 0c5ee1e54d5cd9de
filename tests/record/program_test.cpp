// The recorder program, run as a user runs it: its video frames, and what it
// does when things go wrong (a path it cannot write, a full device, a FIFO
// nobody reads, an ffmpeg that ends early, a part of a video that fails, an
// interrupt). Every failure must
// end on its own with one clear line and exit code, and leave the files it
// would have replaced byte for byte as they were, with no temporary behind.
// Each run sits under a watchdog that kills it after a minute, so that a hang
// fails the case instead of the suite.
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include "record/recorder_run.h"
#include "record/video_probe.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace recorder_run;  // Outcome, Slurp, RecorderProgram, RunBy, RunningBy, Which, Escaped

// An indexed PNG's colour indices and its palette as RGB triples.
struct Indexed {
  unsigned width = 0, height = 0;
  std::vector<png_byte> index, colormap;
};

bool ReadIndexed(const fs::path& path, Indexed& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  out.index.resize(PNG_IMAGE_SIZE(image));
  out.colormap.resize(PNG_IMAGE_COLORMAP_SIZE(image));
  out.width = image.width;
  out.height = image.height;
  return png_image_finish_read(&image, nullptr, out.index.data(), 0, out.colormap.data());
}

struct FailureCase {
  const char* name;
  const char* ffmpeg;             // a stand-in's script body; empty: none
  std::vector<std::string> args;  // "@" stands for the scratch folder
  int code;
  const char* stderr_pattern;  // the whole of standard error; "@" the scratch folder
  RunBy run_by = RunBy::kItself;
};

// Every message names the file as the user named it and says why.

// Each case keeps k.gif, k.mp4 and k.png, which it may name, as they were.
const std::vector<FailureCase> kFailures = {
    {"a trace into a missing folder",
     "",
     {"-o", "@/k.gif", "--trace", "@/no/such/t"},
     1,
     "yulecard-record: cannot write @/no/such/t: No such file or directory\n"},
    {"a snapshot into a missing folder",
     "exec cat >/dev/null",
     {"-o", "@/k.mp4", "--snapshot", "100=@/no/such/s.png"},
     1,
     "yulecard-record: cannot write @/no/such/s.png: No such file or directory\n"},
    {"a trace to a full device",
     "",
     {"-o", "@/k.gif", "--until", "3000", "--trace", "/dev/full"},
     1,
     "yulecard-record: cannot write /dev/full: No space left on device\n"},
    {"a GIF to a full device",
     "",
     {"-o", "@/full.gif", "--until", "3000"},
     1,
     "yulecard-record: cannot write @/full.gif: No space left on device\n"},
    {"a snapshot to a full device",
     "",
     {"--snapshot", "100=@/full.png", "--until", "3000"},
     1,
     "yulecard-record: cannot write @/full.png: No space left on device\n"},
    {"a trace into a FIFO nobody reads",
     "",
     {"-o", "@/k.gif", "--trace", "@/fifo"},
     1,
     "yulecard-record: cannot write @/fifo: nothing reads that FIFO\n"},
    {"the same file named twice",
     "",
     {"-o", "@/k.gif", "--trace", "@/k.gif"},
     1,
     "yulecard-record: cannot write @/k.gif: it is @/k.gif, named as another output\n"},
    {"an output of no known kind",
     "",
     {"-o", "@/k.png", "--until", "100"},
     2,
     "yulecard-record: cannot tell what to write to @/k.png: name a .gif, .mp4 or .webm file, or a "
     "folder for PNG frames \\(ending in /\\)\n"},
    {"ffmpeg ends at once with a message",
     "echo \"Unknown encoder 'libx264'\" >&2; exit 1",
     {"-o", "@/k.mp4", "--until", "3000"},
     1,
     "yulecard-record: cannot write @/k.mp4: ffmpeg: Unknown encoder 'libx264'\n"},
    {"ffmpeg takes some frames and fails",
     "head -c 5000000 >/dev/null; echo 'disk gone' >&2; exit 1",
     {"-o", "@/k.mp4", "--until", "20000"},
     1,
     "yulecard-record: cannot write @/k.mp4: ffmpeg: disk gone\n"},
    {"ffmpeg fails at the end",
     "cat >/dev/null; echo 'Error writing trailer' >&2; exit 1",
     {"-o", "@/k.mp4", "--until", "2000"},
     1,
     "yulecard-record: cannot write @/k.mp4: ffmpeg: Error writing trailer\n"},
    // A long video is encoded in parts by processes of their own, then joined.
    {"one part's ffmpeg fails while the others go on",
     "if mkdir \"$0.once\" 2>/dev/null; then head -c 3000000 >/dev/null; echo 'part broke' >&2; "
     "exit 1; fi; exec cat >/dev/null",
     {"-o", "@/k.mp4", "--until", "40000", "--trace", "@/t", "--snapshot", "1000=@/s.png"},
     1,
     "yulecard-record: cannot write @/k.mp4: ffmpeg: part broke\n"},
    {"the whole video's ffmpeg fails, joining parts or not",
     "case \"$*\" in *.part[0-9]*) exec cat >/dev/null;; esac; cat >/dev/null; "
     "echo 'join broke' >&2; exit 1",
     {"-o", "@/k.mp4", "--until", "40000"},
     1,
     "yulecard-record: cannot write @/k.mp4: ffmpeg: join broke\n"},
    {"ffmpeg missing",
     "",
     {"-o", "@/k.mp4", "--until", "2000"},
     1,
     "yulecard-record: cannot write @/k.mp4: ffmpeg is not installed \\(not found on PATH; on "
     "Debian: apt-get install ffmpeg\\)\n"},
    // A file may grow no further: a write fails with EFBIG rather than a signal.
    {"a GIF past a file size limit",
     "",
     {"-o", "@/k.gif", "--until", "8000"},
     1,
     "yulecard-record: cannot write @/k.gif: File too large\n",
     RunBy::kFileSizeLimit},
    {"PNG frames past a file size limit",
     "",
     {"-o", "@/frames/", "--until", "6000"},
     1,
     "yulecard-record: cannot write @/frames/frame-000290.png: File too large\n",
     RunBy::kFileSizeLimit},
    {"a snapshot past a file size limit",
     "",
     {"--snapshot", "5780=@/k.png", "--until", "6000"},
     1,
     "yulecard-record: cannot write @/k.png: File too large\n",
     RunBy::kFileSizeLimit},
    {"a trace past a file size limit",
     "",
     {"-o", "@/k.gif", "--trace", "@/k.png", "--until", "30000"},
     1,
     "yulecard-record: cannot write @/k.png: File too large\n",
     RunBy::kFileSizeLimit},
    // A file system that fills up while the temporaries are written (which frame
    // finds it full depends on the page size).
    {"a GIF onto a full file system",
     "",
     {"-o", "@/small/k.gif", "--until", "8000"},
     1,
     "yulecard-record: cannot write @/small/k.gif: No space left on device\n",
     RunBy::kSmallDisk},
    {"PNG frames onto a full file system",
     "",
     {"-o", "@/small/frames/", "--until", "6000"},
     1,
     "yulecard-record: cannot write @/small/frames/frame-[0-9]{6}.png: No space left on device\n",
     RunBy::kSmallDisk},
    {"a snapshot onto a full file system",
     "",
     {"--snapshot-canvas", "--scale=2", "--snapshot", "5780=@/small/s.png", "--until", "6000"},
     1,
     "yulecard-record: cannot write @/small/s.png: No space left on device\n",
     RunBy::kSmallDisk},
    {"a trace onto a full file system",
     "",
     {"--trace", "@/small/t", "--until", "100000"},
     1,
     "yulecard-record: cannot write @/small/t: No space left on device\n",
     RunBy::kSmallDisk},
    // A folder the user may not write in.
    {"a GIF into a folder of another's",
     "",
     {"-o", "@/ro/k.gif", "--until", "100"},
     1,
     "yulecard-record: cannot write @/ro/k.gif: Permission denied\n",
     RunBy::kNoWriteAccess},
    {"PNG frames into a folder of another's",
     "",
     {"-o", "@/ro/frames/", "--until", "100"},
     1,
     "yulecard-record: cannot write @/ro/frames/: Permission denied\n",
     RunBy::kNoWriteAccess},
    {"a snapshot into a folder of another's",
     "",
     {"--snapshot", "50=@/ro/s.png", "--until", "100"},
     1,
     "yulecard-record: cannot write @/ro/s.png: Permission denied\n",
     RunBy::kNoWriteAccess},
    {"a trace into a folder of another's",
     "",
     {"--trace", "@/ro/t", "--until", "100"},
     1,
     "yulecard-record: cannot write @/ro/t: Permission denied\n",
     RunBy::kNoWriteAccess},
    {"SIGINT while recording",
     "kill -INT $PPID; exec cat >/dev/null",
     {"-o", "@/k.mp4", "--trace", "@/k.png"},
     130,
     "yulecard-record: stopped by SIGINT; no file was written\n"},
    {"SIGTERM while recording",
     "kill -TERM $PPID; exec cat >/dev/null",
     {"-o", "@/k.mp4", "--snapshot", "50000=@/k.png"},
     143,
     "yulecard-record: stopped by SIGTERM; no file was written\n"},
};

TEST_F(RecorderProgram, EveryFailureLeavesTheUsersFilesAsTheyWere) {
  fs::create_directories(dir_ / "small");
  fs::create_directories(dir_ / "ro");
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::string> not_here;
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    const auto run_by = RunningBy(c.run_by, dir_);
    if (!run_by) {
      not_here.emplace_back(c.name);
      continue;
    }
    const std::vector<fs::path> kept = {Precious("k.gif"), Precious("k.mp4"), Precious("k.png")};
    std::vector<std::string> before;
    for (const auto& path : kept) before.push_back(Slurp(path));
    fs::remove(dir_ / "fifo");
    mkfifo((dir_ / "fifo").c_str(), 0644);
    fs::remove(dir_ / "full.gif");
    fs::remove(dir_ / "full.png");
    fs::create_symlink("/dev/full", dir_ / "full.gif");
    fs::create_symlink("/dev/full", dir_ / "full.png");
    path_ = (dir_ / "bin").string();  // no ffmpeg unless a stand-in
    fs::remove(dir_ / "bin" / "ffmpeg");
    fs::remove(dir_ / "bin" / "ffmpeg.once");
    if (*c.ffmpeg) FakeFfmpeg(c.ffmpeg);
    const std::set<std::string> entries = Entries();

    std::vector<std::string> args;
    for (std::string arg : c.args) {
      for (auto at = arg.find('@'); at != std::string::npos; at = arg.find('@')) {
        arg.replace(at, 1, dir_.string());
      }
      args.push_back(arg);
    }
    const Outcome run = Record(args, *run_by);
    EXPECT_EQ(run.code, c.code) << run.err;
    std::string pattern = c.stderr_pattern;
    for (auto at = pattern.find('@'); at != std::string::npos; at = pattern.find('@', at + 1)) {
      pattern.replace(at, 1, Escaped(dir_.string()));
    }
    EXPECT_TRUE(std::regex_match(run.err, std::regex(pattern))) << run.err;
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(Slurp(kept[i]), before[i]) << kept[i];
    EXPECT_EQ(Entries(), entries) << "a temporary was left behind";
    EXPECT_TRUE(fs::is_empty(dir_ / "ro")) << "a temporary was left behind";
  }
  if (!not_here.empty()) {
    std::string names;
    for (const std::string& name : not_here) names += "\n  " + name;
    GTEST_SKIP() << "the other cases passed; these need what is not here (root, "
                    "prlimit, setpriv, unshare):"
                 << names;
  }
}

// A process still running (not gone, nor a zombie nobody has waited for yet).
bool Running(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// SIGTERM to the recorder while the parts of a video are being encoded: every
// part's process and its ffmpeg end with it, and nothing is left behind.
TEST_F(RecorderProgram, AStopEndsEveryPartAndItsFfmpeg) {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) < 2) {
    GTEST_SKIP() << "one core: a video is encoded in one part";
  }
  const fs::path pids = dir_ / "bin" / "pids";
  // Each part's ffmpeg notes itself, its part's process and that one's parent
  // (the recorder); the first to start stops the recorder.
  FakeFfmpeg(
      "read -r _ _ _ top _ </proc/$PPID/stat; read -r name </proc/$top/comm; echo $$ $PPID "
      "$name >>\"" +
      pids.string() +
      "\"; if mkdir \"$0.once\" 2>/dev/null; then kill -TERM $top; fi; exec cat >/dev/null");
  const fs::path kept = Precious("k.mp4");
  const std::string before = Slurp(kept);
  const std::set<std::string> entries = Entries();
  const Outcome run = Record({"-o", kept.string()});
  EXPECT_EQ(run.code, 143) << run.err;
  EXPECT_EQ(run.err, "yulecard-record: stopped by SIGTERM; no file was written\n");
  EXPECT_EQ(Slurp(kept), before);
  EXPECT_EQ(Entries(), entries) << "a temporary was left behind";
  std::ifstream noted(pids);
  std::string ffmpeg, part, parent;
  int seen = 0;
  while (noted >> ffmpeg >> part >> parent) {
    ++seen;
    EXPECT_EQ(parent, "yulecard-record") << "ffmpeg ran in the recorder itself";
    EXPECT_FALSE(Running(ffmpeg)) << "ffmpeg " << ffmpeg << " outlived the recorder";
    EXPECT_FALSE(Running(part)) << "part " << part << " outlived the recorder";
  }
  EXPECT_GE(seen, 1);
}

}  // namespace

namespace {

// A far-off key while the show asks for its picture: the clock jumps, the
// recording holds the prompt as a still for a bounded time and says so, and
// standard error shows what the show was asking for.
TEST_F(RecorderProgram, AJumpOfTheClockAtAPromptIsABoundedStill) {
  fs::remove(dir_ / "SAPIN640.BMP");
  const Outcome run = Record({"--key", "9223372036854775807", "-o", (dir_ / "frames/").string()});
  EXPECT_EQ(run.code, 100) << run.err;  // the prompt's read fails once the key is typed
  EXPECT_NE(run.err.find("no --answer is left; it asks: write the name of BMP file"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("the recording holds that screen for 60.0 s"), std::string::npos)
      << run.err;
  std::smatch frames;
  ASSERT_TRUE(std::regex_search(run.err, frames, std::regex(R"(, (\d+) frames\n$)"))) << run.err;
  // The show up to the prompt (under 10 s) and the minute of still, at 50 frames a second.
  const std::uint64_t count = std::stoull(frames[1]);
  EXPECT_LT(count, 70u * 50u);
  EXPECT_GT(count, 60u * 50u);
  // Numbered on the frame grid, one file a frame, so a player can take them at 50 a second.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / "frames")) {
    names.insert(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), count);
  EXPECT_EQ(*names.begin(), "frame-000001.png");
  char last[32];
  std::snprintf(last, sizeof last, "frame-%06llu.png", static_cast<unsigned long long>(count));
  EXPECT_EQ(*names.rbegin(), last);
}

// A video in parts plays the show again for each part, yet what the show says
// on standard error (the prompt, the held still, its runtime error) is said once.
TEST_F(RecorderProgram, AVideoInPartsSaysWhatTheShowSaysOnce) {
  fs::remove(dir_ / "SAPIN640.BMP");
  FakeFfmpeg("exec cat >/dev/null");
  const Outcome run =
      Record({"--key", "9223372036854775807", "--scale", "1", "-o", (dir_ / "v.mp4").string()});
  EXPECT_EQ(run.code, 100) << run.err;
  for (const char* once : {"no --answer is left", "the recording holds that screen for 60.0 s",
                           "Runtime error 100", " frames\n"}) {
    const auto at = run.err.find(once);
    EXPECT_NE(at, std::string::npos) << once << "\n" << run.err;
    EXPECT_EQ(at, run.err.rfind(once)) << once << "\n" << run.err;
  }
}

}  // namespace

namespace {

// The frames sent to the encoder are the screen upscaled by whole pixels in
// BT.709 limited range: one colour index is one (Y, U, V) everywhere, every
// screen pixel a uniform 2×2 block with its own chroma sample, and the
// picture is the snapshot's. Debian's ffmpeg reads them back at one a second.
TEST_F(RecorderProgram, VideoFramesAreTheScreenInWholeBlocks) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const std::string ffmpeg = Which("ffmpeg");
  FakeFfmpeg("exec cat >\"" + (dir_ / "sent.mkv").string() + "\"");
  const fs::path snapshot = dir_ / "tree.png";
  const Outcome run = Record({"-o", (dir_ / "v.mp4").string(), "--fps", "1", "--until", "8000",
                              "--snapshot", "7000=" + snapshot.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(std::system(("'" + ffmpeg + "' -v error -i '" + (dir_ / "sent.mkv").string() +
                         "' -fps_mode cfr -r 1 -f rawvideo '" + (dir_ / "raw.yuv").string() + "'")
                            .c_str()),
            0);
  const std::string raw = Slurp(dir_ / "raw.yuv");
  constexpr std::size_t kW = 1280, kH = 960, kFrame = kW * kH * 3 / 2;
  ASSERT_EQ(raw.size(), 8 * kFrame);
  const auto* frame = reinterpret_cast<const unsigned char*>(raw.data()) + 7 * kFrame;
  const unsigned char* u = frame + kW * kH;
  const unsigned char* v = u + kW * kH / 4;

  Indexed tree;
  ASSERT_TRUE(ReadIndexed(snapshot, tree));
  ASSERT_EQ(tree.width, 640u);
  const std::vector<png_byte>& index = tree.index;
  const std::vector<png_byte>& colormap = tree.colormap;

  std::map<int, std::array<int, 3>> yuv_of;
  int mismatches = 0;
  for (std::size_t y = 0; y < 480; ++y) {
    for (std::size_t x = 0; x < 640; ++x) {
      const unsigned char luma = frame[y * 2 * kW + x * 2];
      const bool uniform = frame[y * 2 * kW + x * 2 + 1] == luma &&
                           frame[(y * 2 + 1) * kW + x * 2] == luma &&
                           frame[(y * 2 + 1) * kW + x * 2 + 1] == luma;
      const std::array<int, 3> yuv = {luma, u[y * 640 + x], v[y * 640 + x]};
      const auto [it, fresh] = yuv_of.emplace(index[y * 640 + x], yuv);
      mismatches += !uniform || it->second != yuv;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Limited range: the snow's white and the sky's black at their ends, no tint.
  for (const auto& [i, yuv] : yuv_of) {
    const int r = colormap[i * 3], g = colormap[i * 3 + 1], b = colormap[i * 3 + 2];
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    EXPECT_NEAR(yuv[0], 16 + 219 * luma / 255, 1) << "index " << i;
    if (r == g && g == b) {
      EXPECT_EQ(yuv[1], 128) << "index " << i;
      EXPECT_EQ(yuv[2], 128) << "index " << i;
    }
  }
}

// With Debian's ffmpeg: the frame grid, each frame at its place on it and the
// last lasting up to the end the summary counts, colour tags, and the MP4's
// index before its data; for a short video in one ffmpeg, and for one long
// enough to be encoded in parts and joined, whose frames then follow on
// without a gap or a repeat.
TEST_F(RecorderProgram, VideosKeepTheFrameGridAndTheirColourTags) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  struct Video {
    const char* name;
    const char* until;
    int frames;
  };
  for (const Video& v : {Video{"v.mp4", "1500", 38}, Video{"v.webm", "1500", 38},
                         Video{"parts.mp4", "8000", 200}, Video{"parts.webm", "8000", 200}}) {
    SCOPED_TRACE(v.name);
    const fs::path video = dir_ / v.name, trace = dir_ / "trace.jsonl";
    const Outcome run =
        Record({"-o", video.string(), "--until", v.until, "--trace", trace.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string count = std::to_string(v.frames);
    EXPECT_NE(run.err.find(", " + count + " frames\n"), std::string::npos) << run.err;
    // The show's own events, once: only the first play writes the trace.
    const std::string events = Slurp(trace);
    EXPECT_EQ(events.find("\"exit\""), events.rfind("\"exit\"")) << events;
    const fs::path probe = dir_ / "probe.txt";
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,color_space,color_primaries,color_transfer,"
        "color_range -of default=nw=1 '" +
        video.string() + "' >'" + probe.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string found = Slurp(probe);
    for (const std::string& line : std::vector<std::string>{
             "width=1280\n", "height=960\n", "color_space=bt709\n", "color_primaries=bt709\n",
             "color_transfer=bt709\n", "color_range=tv\n"}) {
      EXPECT_NE(found.find(line), std::string::npos) << line << found;
    }
    EXPECT_EQ(video_probe::GridFault(video_probe::Probe(video), 25, v.frames), "");
    if (std::string(v.name).ends_with(".mp4")) {
      const std::string bytes = Slurp(video);
      EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "the index is not at the front";
    }
  }
}

}  // namespace

namespace {

// --snapshot-canvas: the 4:3 canvas at --scale, each screen pixel a whole
// block of the same index; without it, the screen's own pixels.
// The card's words reach the recording: from the start folder's WORDS.TXT,
// replaced text by text by the options; words it cannot show play nothing.
TEST_F(RecorderProgram, TheCardsWordsComeFromTheFolderAndTheOptions) {
  auto lead_screen = [&](const std::vector<std::string>& words, const std::string& file) {
    const fs::path shot = dir_ / "lead.png";
    fs::remove(shot);
    std::vector<std::string> args = {"--snapshot", "1400=" + shot.string(), "--until", "1500"};
    args.insert(args.end(), words.begin(), words.end());
    if (!file.empty()) std::ofstream(dir_ / "WORDS.TXT") << file;
    const Outcome run = Record(args);
    fs::remove(dir_ / "WORDS.TXT");
    EXPECT_EQ(run.code, 0) << run.err;
    return Slurp(shot);
  };
  const std::string original = lead_screen({}, "");
  const std::string own = lead_screen({"--opening-lead", "Joyeux Noël"}, "");
  EXPECT_NE(own, original);
  EXPECT_EQ(lead_screen({}, "# ours\nopening-lead: Joyeux Noël\n"), own);
  EXPECT_EQ(lead_screen({"--opening-lead", "Joyeux Noël"}, "opening-lead: other words\n"), own);
  const Outcome refused = Record({"--opening-lead", "5 €", "-o", (dir_ / "r.gif").string()});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(
      refused.err,
      "yulecard-record: --opening-lead, line 1, column 3: \"€\" cannot be drawn: the card's "
      "letters are those of a PC (Latin, Greek or Cyrillic letters, digits and punctuation)\n");
  EXPECT_FALSE(fs::exists(dir_ / "r.gif"));
  // A FIFO for words is refused before anything plays, and never opened: with no
  // writer, opening it would wait for good.
  ASSERT_EQ(mkfifo((dir_ / "WORDS.TXT").c_str(), 0644), 0);
  const Outcome fifo = Record({"-o", (dir_ / "r.gif").string()});
  fs::remove(dir_ / "WORDS.TXT");
  EXPECT_EQ(fifo.code, 2);
  EXPECT_EQ(fifo.err, "yulecard-record: cannot read " + (dir_ / "WORDS.TXT").string() +
                          ": it is a FIFO, not a file\n");
  EXPECT_FALSE(fs::exists(dir_ / "r.gif"));
}

// A card outside code page 437 says in its trace which one draws it, so the original card's
// trace holds; each fold of the typing is said once on standard error.
TEST_F(RecorderProgram, TheTraceSaysACodePageOtherThan437) {
  struct Case {
    std::vector<std::string> words;
    std::string code_page_line;  // empty: none
    std::string err;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{"--opening-lead", "Joyeux Noël"}, "", ""},
      {{"--opening-lead", "WESOŁYCH ŚWIĄT", "--closing-text", "DAVE’S ’N’ ANNA’S"},
       R"x({"t":0,"event":"code_page","number":852,"text":"drawn with the PC's Central European )x"
       R"x(letters (code page 852)"})x",
       "yulecard-record: ’ was written as '\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "the original card" : c.words[1]);
    const fs::path trace = dir_ / "trace.jsonl";
    std::vector<std::string> args = {"--until", "100", "--trace", trace.string()};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Outcome run = Record(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    std::string found;
    std::istringstream lines(Slurp(trace));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"code_page\"") != std::string::npos) found += line;
    }
    EXPECT_EQ(found, c.code_page_line);
  }
}

TEST_F(RecorderProgram, ASnapshotOnTheCanvasIsTheScreenInWholePixels) {
  const fs::path native = dir_ / "native.png", canvas = dir_ / "canvas.png";
  ASSERT_EQ(Record({"--snapshot", "7000=" + native.string(), "--until", "7001"}).code, 0);
  const Outcome run = Record({"--snapshot-canvas", "--scale=3", "--snapshot",
                              "7000=" + canvas.string(), "--until", "7001"});
  ASSERT_EQ(run.code, 0) << run.err;
  Indexed screen, scaled;
  ASSERT_TRUE(ReadIndexed(native, screen));
  ASSERT_TRUE(ReadIndexed(canvas, scaled));
  ASSERT_EQ(screen.width, 640u);
  ASSERT_EQ(scaled.width, 1920u);
  ASSERT_EQ(scaled.height, 1440u);
  EXPECT_EQ(scaled.colormap, screen.colormap);
  int mismatches = 0;
  for (unsigned y = 0; y < 1440; ++y) {
    for (unsigned x = 0; x < 1920; ++x) {
      mismatches += scaled.index[y * 1920 + x] != screen.index[y / 3 * 640 + x / 3];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

namespace {

// PNG frames into a folder that holds an earlier recording and a file of the
// user's: a failed run leaves it all as it was; a good one replaces the
// frames, drops the earlier recording's surplus ones and keeps the user's file.
TEST_F(RecorderProgram, FramesIntoAnExistingFolderReplaceOnlyFrames) {
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  for (int i = 1; i <= 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", i);
    std::ofstream(frames / name) << "old";
  }
  std::ofstream(frames / "notes.txt") << "mine";
  auto listing = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(frames)) {
      files[entry.path().filename().string()] = Slurp(entry.path());
    }
    return files;
  };
  const auto before = listing();

  const Outcome failed =
      Record({"-o", frames.string(), "--until", "1000", "--trace", (dir_ / "no/t").string()});
  EXPECT_EQ(failed.code, 1) << failed.err;
  EXPECT_EQ(listing(), before);

  const Outcome run = Record({"-o", frames.string(), "--until", "1000"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto after = listing();
  EXPECT_EQ(after.size(), 51u);  // 50 frames at 50 a second, and notes.txt
  EXPECT_EQ(after.at("notes.txt"), "mine");
  EXPECT_EQ(after.at("frame-000050.png").substr(1, 3), "PNG");
  EXPECT_EQ(after.count("frame-000051.png"), 0u);
  EXPECT_EQ(Entries().count("frames"), 1u);
  for (const std::string& name : Entries()) EXPECT_NE(name[0], '.') << name;
}

}  // namespace

namespace {

// An output named like an option reaches ffmpeg only as a file, through the
// temporary beside it.
TEST_F(RecorderProgram, AnOutputNamedLikeAnOptionIsOnlyAFileToFfmpeg) {
  const fs::path args = dir_ / "args.txt";
  FakeFfmpeg("for a; do echo \"$a\"; done >\"" + args.string() + "\"; exec cat >/dev/null");
  const fs::path video = dir_ / "-y.mp4";
  const Outcome run = Record({"-o", video.string(), "--until", "100"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::exists(video));
  const std::string text = Slurp(args);
  const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  EXPECT_EQ(last.rfind("file:" + (dir_ / ".-y.mp4.").string(), 0), 0u) << last;
  EXPECT_EQ(text.find("\n" + video.string() + "\n"), std::string::npos) << text;
}

}  // namespace

namespace {

// On a terminal every kind of output shows how far the show has come as it
// plays, and ends the bar before its closing line; a video's bar is that of
// its encoding play, and PNG frames, the slowest to write, show theirs too.
TEST_F(RecorderProgram, ATerminalSeesTheProgressOfEveryKind) {
  const bool ffmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
  for (const char* name : {"p.gif", "frames/", "p.mp4"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "p.mp4" && !ffmpeg) continue;
    const std::string out = (dir_ / name).string();
    std::vector<std::string> argv = {
        "timeout", "-s",          "KILL", "60", std::string(YULE_RUN_DIR) + "/yulecard-record",
        "--dir",   dir_.string(), "-o",   out,  "--until",
        "3000"};
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execvp("timeout", raw.data());
      _exit(127);
    }
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;  // EIO: the program has closed the terminal
      text.append(chunk, static_cast<std::size_t>(n));
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    // The bar stands on one line, redrawn at each second of show; the
    // terminal turns each newline into CR LF.
    EXPECT_EQ(text.rfind("\r[=============                 ]  46%     1.4 s"
                         "\r[===================           ]  66%     2.0 s"
                         "\r[==============================] 100%     3.0 s\r\n"
                         "yulecard-record: " +
                             out + ", 3.0 s of show, ",
                         0),
              0u)
        << text;
  }
}

}  // namespace
