// yulecard-recorder: the recorder's core for the page's worker. It takes a
// card (its words and picture), plays it on the virtual clock, after its
// poster, into a GIF in its own file system or into the worker's video
// encoder, and reports its progress to the worker.
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "hosts/record/h264_settings.h"
#include "hosts/record/recorder.h"
#include "record_card.h"
#include "web_formats.h"

namespace {

constexpr char kProgram[] = "yulecard-recorder";
std::string g_error;

// The worker's Module.onProgress, if it has one, with the part done.
EM_JS(void, ReportProgress, (double part), {
  if (Module['onProgress']) Module['onProgress'](part);
});

}  // namespace

extern "C" {

// Records the card with the given WORDS.TXT text and picture into
// /out/<output>, a name ending in .gif or .video (the frames go to the
// worker; the file stays empty): 0 when done, else 1 with
// yule_record_error() saying why.
EMSCRIPTEN_KEEPALIVE int yule_record(const char* words, const std::uint8_t* picture,
                                     int picture_size, const char* output) {
  record::Options options;
  if (!hosts::RecordCardOptions(kProgram, words, picture, picture_size, options, g_error)) return 1;
  options.output = hosts::RecordOutput(output ? output : "");
  options.on_progress = ReportProgress;
  // The page's files are yulecard-make's: they open on the lit card.
  options.poster = true;
  const record::Outcome outcome = record::Record(options, hosts::WebFormats());
  g_error = outcome.error;
  return g_error.empty() ? 0 : 1;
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

// The last recording's failure (UTF-8), empty after one that was written.
EMSCRIPTEN_KEEPALIVE const char* yule_record_error() {
  return g_error.c_str();
}

}  // extern "C"
