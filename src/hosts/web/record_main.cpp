// yulecard-recorder: the recorder's core for the page's worker. It takes a
// card (its words and picture), plays it on the virtual clock, after its
// poster, into a GIF in its own file system (whole, or a share of its
// frames, joined there) or into the worker's video encoder, and reports its
// progress to the worker.
#include <emscripten.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hosts/record/gif_writer.h"
#include "hosts/record/h264_settings.h"
#include "hosts/record/recorder.h"
#include "hosts/record/video_shape.h"
#include "record_card.h"
#include "web_formats.h"

namespace {

constexpr char kProgram[] = "yulecard-recorder";
std::string g_error;

// The worker's Module.onProgress, if it has one, with the part done.
EM_JS(void, ReportProgress, (double part), {
  if (Module['onProgress']) Module['onProgress'](part);
});

// The frames the last join of a GIF's shares asked to have coded again, if it did.
std::optional<record::GifShare> g_again;

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  // Read whole, not a byte at a time.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size >= 0) bytes.resize(static_cast<std::size_t>(size));
  if (size < 0 || !in.seekg(0) ||
      !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    g_error = "cannot read " + path;
    return false;
  }
  return true;
}

// Records the card into /out/<output> (a GIF's share of the frames only, if
// given): 0 when done, else 1 with g_error saying why.
int RecordCard(const char* words, const std::uint8_t* picture, int picture_size, const char* output,
               const record::GifShare* share) {
  record::Options options;
  if (!hosts::RecordCardOptions(kProgram, words, picture, picture_size, options, g_error)) return 1;
  options.output = hosts::RecordOutput(output ? output : "");
  // The first round's first share shows the progress; the others, in workers
  // of their own or coded again, none.
  if (!share || (share->from_frame == 0 && share->index == 0)) options.on_progress = ReportProgress;
  // The page's files are yulecard-make's: they open on the lit card.
  options.poster = true;
  if (share) options.gif_share = *share;
  const record::Outcome outcome = record::Record(options, hosts::WebFormats());
  g_error = outcome.error;
  return g_error.empty() ? 0 : 1;
}

}  // namespace

extern "C" {

// Records the card with the given WORDS.TXT text and picture into
// /out/<output>, a name ending in .gif or .video (the frames go to the
// worker; the file stays empty): 0 when done, else 1 with
// yule_record_error() saying why.
EMSCRIPTEN_KEEPALIVE int yule_record(const char* words, const std::uint8_t* picture,
                                     int picture_size, const char* output) {
  return RecordCard(words, picture, picture_size, output, nullptr);
}

// Records the card's GIF as share `index` of a round of `count` (see
// record::GifShare) into /out/<output>, for yule_join_gif: the first round
// from frame 0 (`global` empty), a round again from the frame and over the
// `global_size` colours of the table a join asked for. 0 when done, else 1
// with yule_record_error() saying why.
EMSCRIPTEN_KEEPALIVE int yule_record_gif_share(const char* words, const std::uint8_t* picture,
                                               int picture_size, int count, int index,
                                               double from_frame, const std::uint32_t* global,
                                               int global_size, const char* output) {
  record::GifShare share;
  share.count = count;
  share.index = index;
  share.from_frame = static_cast<std::uint64_t>(from_frame);
  if (global && global_size > 0) share.global.assign(global, global + global_size);
  if (share.from_frame > 0) share.settling_frames = record::kGifSettlingAgainFrames;
  return RecordCard(words, picture, picture_size, output, &share);
}

// Joins the shares /out/share-0.gif ... /out/share-<shares - 1>.gif, of
// every round so far, into /out/<output>: 0 when done; 2 when the frames from
// yule_gif_again_from() on are to be coded again, over the table
// yule_gif_again_table() (of yule_gif_again_table_size() colours), in a
// round of their own, then joined once more; 1 with yule_record_error()
// saying why.
EMSCRIPTEN_KEEPALIVE int yule_join_gif(int shares, const char* output) {
  g_error.clear();
  std::vector<std::vector<std::uint8_t>> bytes;
  for (int i = 0; i < shares; ++i) {
    if (!ReadFile(hosts::RecordOutput("share-" + std::to_string(i) + ".gif"),
                  bytes.emplace_back())) {
      return 1;
    }
  }
  const bool joined = record::JoinGifShares(bytes, hosts::RecordOutput(output ? output : ""), true,
                                            g_again, g_error);
  if (!joined) return 1;
  return g_again ? 2 : 0;
}

EMSCRIPTEN_KEEPALIVE double yule_gif_again_from() {
  return g_again ? static_cast<double>(g_again->from_frame) : 0;
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* yule_gif_again_table() {
  return g_again ? g_again->global.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int yule_gif_again_table_size() {
  return g_again ? static_cast<int>(g_again->global.size()) : 0;
}

// The card's lit card, its poster, into /out/lit.rgba (its width and height,
// then RGBA; the screen's own size, 640 x 480 for a picture of that size): 0
// when done, else 1 with yule_record_error() saying why.
EMSCRIPTEN_KEEPALIVE int yule_lit_card(const char* words, const std::uint8_t* picture,
                                       int picture_size) {
  record::Options options;
  if (!hosts::RecordCardOptions(kProgram, words, picture, picture_size, options, g_error)) return 1;
  options.snapshots = {{show::kAllLitMs, hosts::RecordOutput("lit.rgba")}};
  options.until_ms = show::kAllLitMs + 1;
  const record::Outcome outcome = record::Record(options, hosts::WebFormats());
  g_error = outcome.error;
  return g_error.empty() ? 0 : 1;
}

// The longest gap between keyframes, in seconds, of the desktop's MP4: the
// worker's own encoder keeps it too, so that a seek decodes as little.
EMSCRIPTEN_KEEPALIVE int yule_longest_keyframe_gap_s() {
  return record::h264::kLongestKeyframeGapS;
}

// A video's frame rate and size, the desktop's, for the worker's packing.
EMSCRIPTEN_KEEPALIVE int yule_video_fps() {
  return record::kVideoFps;
}
EMSCRIPTEN_KEEPALIVE int yule_video_width() {
  return record::kVideoWidth;
}
EMSCRIPTEN_KEEPALIVE int yule_video_height() {
  return record::kVideoHeight;
}

// The last recording's failure (UTF-8), empty after one that was written.
EMSCRIPTEN_KEEPALIVE const char* yule_record_error() {
  return g_error.c_str();
}

}  // extern "C"
