// yulecard-video: the page's MP4 encoder, handed to its workers as the page
// loads and started only when an MP4 is asked for. It plays the card as the
// desktop's recorder does and hands the frames the desktop's video sink sends
// to x264, with the settings the desktop hands ffmpeg
// (hosts/record/h264_settings.h), so that the page makes the desktop's MP4.
// One play plans the parts (yule_video_plan); each part is then played and
// encoded by a worker of its own (yule_video_encode), and the page joins
// their packets.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/record/grid_sink.h"
#include "hosts/record/h264_settings.h"
#include "hosts/record/recorder.h"
#include "hosts/record/scaling.h"
#include "hosts/record/sink.h"
#include "hosts/record/video_parts.h"
#include "hosts/record/video_shape.h"
#include "record_card.h"

extern "C" {
#include <x264.h>
}

namespace {

constexpr char kProgram[] = "yulecard-video";

using record::kVideoFps;
using record::kVideoScale;

// What the next play does: plans the parts, or encodes one.
struct Job {
  bool encode = false;
  record::PartPlan part;
  std::uint64_t total = 0;  // the frames the plan counted
  int cores = 1;            // for the plan
};
Job g_job;

std::string g_error;
std::string g_result;  // the last call's figures, as JSON
std::vector<std::uint8_t> g_packets;
record::IndexedFrame g_cover;

// The worker's Module.onProgress, if it has one, with the part's frames done.
EM_JS(void, ReportFrames, (double frames), {
  if (Module['onProgress']) Module['onProgress'](frames);
});

// The x264 encoder of one part, its packets in MP4's form (each NAL unit after
// its length) and, for each, its frame on the grid and whether it is a keyframe.
class H264 {
 public:
  H264() = default;
  H264(const H264&) = delete;
  H264& operator=(const H264&) = delete;
  ~H264() {
    if (encoder_) x264_encoder_close(encoder_);
  }

  bool Open(int width, int height, std::string& error) {
    x264_param_t param;
    if (x264_param_default_preset(&param, record::h264::kPreset, record::h264::kTune) < 0 ||
        x264_param_parse(&param, "crf", record::h264::kCrf) != 0 ||
        !ParseParams(param, record::h264::kParams)) {
      error = "the video's encoder does not take its settings";
      return false;
    }
    // As ffmpeg opens x264 for the desktop's MP4: the grid's rate, the
    // longest keyframe gap, BT.709 limited-range tags, the headers once (in
    // the MP4's track), and one thread (a worker is one of many).
    param.i_threads = 1;
    param.i_width = width;
    param.i_height = height;
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = kVideoFps;
    param.i_fps_den = 1;
    param.i_timebase_num = 1;
    param.i_timebase_den = kVideoFps;
    param.i_keyint_max = kVideoFps * record::h264::kLongestKeyframeGapS;
    param.vui.b_fullrange = 0;
    param.vui.i_colorprim = 1;  // BT.709
    param.vui.i_transfer = 1;
    param.vui.i_colmatrix = 1;
    param.b_repeat_headers = 0;
    param.b_annexb = 0;
    param.i_log_level = X264_LOG_NONE;
    encoder_ = x264_encoder_open(&param);
    if (!encoder_) {
      error = "the video's encoder would not start (out of memory?)";
      return false;
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(encoder_, &nals, &count) < 0) {
      error = "the video's encoder gave no headers";
      return false;
    }
    for (int i = 0; i < count; ++i) {
      // Each after its 4-byte length; the SEI (x264's own words on its
      // settings) goes before the first frame, as ffmpeg puts it.
      const std::uint8_t* unit = nals[i].p_payload + 4;
      const auto size = static_cast<std::size_t>(nals[i].i_payload - 4);
      if (nals[i].i_type == NAL_SPS) sps_.assign(unit, unit + size);
      if (nals[i].i_type == NAL_PPS) pps_.assign(unit, unit + size);
      if (nals[i].i_type == NAL_SEI) {
        sei_.assign(nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
      }
    }
    x264_picture_init(&picture_);
    picture_.img.i_csp = X264_CSP_I420;
    picture_.img.i_plane = 3;
    frame_.resize(record::Yuv420Scaler::FrameBytes(width, height));
    picture_.img.plane[0] = frame_.data();
    picture_.img.plane[1] = frame_.data() + static_cast<std::size_t>(width) * height;
    picture_.img.plane[2] = picture_.img.plane[1] + static_cast<std::size_t>(width) * height / 4;
    picture_.img.i_stride[0] = width;
    picture_.img.i_stride[1] = picture_.img.i_stride[2] = width / 2;
    return true;
  }

  // Where the next frame's yuv420p goes.
  std::uint8_t* frame() { return frame_.data(); }

  // Encodes the frame as frame `at` of the grid, a keyframe if asked.
  bool Encode(std::uint64_t at, bool keyframe, std::string& error) {
    picture_.i_pts = static_cast<std::int64_t>(at);
    picture_.i_type = keyframe ? X264_TYPE_KEYFRAME : X264_TYPE_AUTO;
    return Take(&picture_, error);
  }

  // The frames x264 still holds.
  bool Flush(std::string& error) {
    while (x264_encoder_delayed_frames(encoder_) > 0) {
      if (!Take(nullptr, error)) return false;
    }
    return true;
  }

  // The avcC record the MP4's track carries: the profile, the level, the
  // lengths' size (4) and the one SPS and PPS.
  std::vector<std::uint8_t> Avcc() const {
    std::vector<std::uint8_t> avcc = {1, sps_[1], sps_[2], sps_[3], 0xFF, 0xE1};
    const auto add = [&avcc](const std::vector<std::uint8_t>& unit) {
      avcc.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
      avcc.push_back(static_cast<std::uint8_t>(unit.size()));
      avcc.insert(avcc.end(), unit.begin(), unit.end());
    };
    add(sps_);
    avcc.push_back(1);
    add(pps_);
    return avcc;
  }

  struct Packet {
    std::uint64_t at;
    bool keyframe;
    std::size_t offset, size;
  };
  const std::vector<Packet>& packets() const { return packets_; }

 private:
  static bool ParseParams(x264_param_t& param, std::string_view list) {
    while (!list.empty()) {
      const std::size_t end = std::min(list.find(':'), list.size());
      const std::string_view item = list.substr(0, end);
      list.remove_prefix(std::min(end + 1, list.size()));
      const std::size_t equals = item.find('=');
      const std::string key(item.substr(0, equals));
      const std::string value(equals == std::string_view::npos ? "1" : item.substr(equals + 1));
      if (x264_param_parse(&param, key.c_str(), value.c_str()) != 0) return false;
    }
    return true;
  }

  bool Take(x264_picture_t* in, std::string& error) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(encoder_, &nals, &count, in, &out);
    if (size < 0) {
      error = "the video's encoder failed";
      return false;
    }
    if (size == 0) return true;
    const std::size_t offset = g_packets.size();
    if (packets_.empty() && out.i_pts == 0)
      g_packets.insert(g_packets.end(), sei_.begin(), sei_.end());
    g_packets.insert(g_packets.end(), nals[0].p_payload, nals[0].p_payload + size);
    packets_.push_back({static_cast<std::uint64_t>(out.i_pts), out.b_keyframe != 0, offset,
                        g_packets.size() - offset});
    return true;
  }

  x264_t* encoder_ = nullptr;
  x264_picture_t picture_{};
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint8_t> sps_, pps_, sei_;
  std::vector<Packet> packets_;
};

// The desktop's video sink as the page plays it: a plan counts the frames and
// notes where the screen is read out anew (its work); an encoding sends the
// part's frames, between its lead and tail, when the screen has changed,
// where a keyframe falls, and last.
class H264Sink : public record::GridSink {
 public:
  explicit H264Sink(const record::SinkSettings& settings)
      : GridSink(settings.fps), settings_(settings) {}

  bool Open(std::string& error) {
    if (!g_job.encode) return true;
    slice_begin_ = g_job.part.begin - g_job.part.lead;
    slice_end_ = g_job.part.end + g_job.part.tail;
    return encoder_.Open(settings_.width, settings_.height, error);
  }

  bool Finish(record::Screen& screen, std::uint64_t, std::string& error) override {
    if (!TakeFirst(screen, error)) return false;
    if (!g_job.encode) {
      PublishPlan();
      return true;
    }
    if (frames() != g_job.total) {
      error = "the show played differently the second time (" + std::to_string(frames()) +
              " frames, not " + std::to_string(g_job.total) + ")";
      return false;
    }
    if (!encoder_.Flush(error)) return false;
    PublishPackets();
    return true;
  }

 private:
  bool Next(record::Screen& screen, std::string& error) override {
    const std::uint64_t frame = frames();
    if (frame == 0 && settings_.poster && !g_job.encode) g_cover = *settings_.poster;
    if (!g_job.encode || frame < slice_begin_ || frame >= slice_end_) {
      if (!g_job.encode) {
        screen.Get();
        if (frame == 0 || screen.readouts() != counted_readout_) changes_.push_back(frame);
        counted_readout_ = screen.readouts();
      }
      return true;
    }
    const std::uint64_t at = frame - slice_begin_;
    const bool keyframe = record::IsPartKeyframe(
        at, g_job.part.lead,
        static_cast<std::uint64_t>(settings_.fps) * record::h264::kLongestKeyframeGapS);
    bool send = keyframe || frame + 1 == slice_end_;
    const record::IndexedFrame& native = screen.Get();
    if (!has_frame_ || !(native == sent_native_)) {
      scaler_.Scale(native, settings_.width, settings_.height, encoder_.frame());
      sent_native_ = native;
      has_frame_ = true;
      send = true;
    }
    if (send && !encoder_.Encode(frame, keyframe, error)) return false;
    if (frame >= g_job.part.begin && frame < g_job.part.end) {
      ReportFrames(static_cast<double>(frame + 1 - g_job.part.begin));
    }
    return true;
  }

  void PublishPlan() const {
    const int count = record::PartsFor(frames(), g_job.cores);
    g_result = "{\"frames\":" + std::to_string(frames()) + ",\"parts\":[";
    const char* comma = "";
    for (const record::PartPlan& part :
         record::PlanParts(frames(), count, settings_.fps, changes_)) {
      g_result += comma;
      comma = ",";
      g_result += "[" + std::to_string(part.begin) + "," + std::to_string(part.end) + "," +
                  std::to_string(part.lead) + "," + std::to_string(part.tail) + "]";
    }
    g_result += "]}";
  }

  // The part's own packets: the join leaves out its lead and its tail.
  void PublishPackets() const {
    g_result = "{\"avcc\":[";
    const char* comma = "";
    for (const std::uint8_t byte : encoder_.Avcc()) {
      g_result += comma + std::to_string(byte);
      comma = ",";
    }
    g_result += "],\"packets\":[";
    comma = "";
    for (const H264::Packet& packet : encoder_.packets()) {
      if (packet.at < g_job.part.begin || packet.at >= g_job.part.end) continue;
      g_result += comma;
      comma = ",";
      g_result += "[" + std::to_string(packet.at) + "," + (packet.keyframe ? "1" : "0") + "," +
                  std::to_string(packet.offset) + "," + std::to_string(packet.size) + "]";
    }
    g_result += "]}";
  }

  record::SinkSettings settings_;
  H264 encoder_;
  record::Yuv420Scaler scaler_;
  std::uint64_t slice_begin_ = 0, slice_end_ = 0;
  record::IndexedFrame sent_native_;  // the screen the newest frame sent shows
  bool has_frame_ = false;
  std::vector<std::uint64_t> changes_;
  std::uint64_t counted_readout_ = 0;
};

std::unique_ptr<record::Sink> MakeH264Sink(const record::SinkSettings& settings,
                                           std::string& error) {
  auto sink = std::make_unique<H264Sink>(settings);
  if (!sink->Open(error)) return nullptr;
  return sink;
}

constexpr record::OutputKind kKinds[] = {
    {".h264", record::StagedOutput::Shape::kFile, kVideoScale, kVideoFps, MakeH264Sink,
     ".h264 (frames)", nullptr},
};

// Plays the card into the sink, which leaves what it made in g_result and
// g_packets; false with g_error saying why.
bool Play(const char* words, const std::uint8_t* picture, int picture_size) {
  g_result.clear();
  g_packets.clear();
  record::Options options;
  if (!hosts::RecordCardOptions(kProgram, words, picture, picture_size, options, g_error))
    return false;
  options.output = hosts::RecordOutput("card.h264");
  // The page's files are yulecard-make's: they open on the lit card.
  options.poster = true;
  static const record::Formats formats{kKinds, nullptr};
  const record::Outcome outcome = record::Record(options, formats);
  std::remove(options.output.c_str());
  g_error = outcome.error;
  return g_error.empty();
}

}  // namespace

extern "C" {

// Plays the card with the given WORDS.TXT text and picture once, counting its
// frames, and cuts them into parts for up to `cores` workers: 0 when done,
// with yule_video_result() the plan ({"frames": n, "parts": [[begin, end,
// lead, tail], ...]}) and yule_video_cover_*() the MP4's cover; else 1 with
// yule_video_error() saying why.
EMSCRIPTEN_KEEPALIVE int yule_video_plan(const char* words, const std::uint8_t* picture,
                                         int picture_size, int cores) {
  g_job = Job{};
  g_job.cores = cores;
  return Play(words, picture, picture_size) ? 0 : 1;
}

// Plays the card again and encodes the part [begin, end) of the plan's
// `total` frames between its lead and tail: 0 when done, with
// yule_video_packets() its packets and yule_video_result() their table
// ({"avcc": [...], "packets": [[frame, keyframe, offset, size], ...]}, the
// part's own frames alone); else 1 with yule_video_error() saying why.
EMSCRIPTEN_KEEPALIVE int yule_video_encode(const char* words, const std::uint8_t* picture,
                                           int picture_size, double begin, double end, double lead,
                                           double tail, double total) {
  g_job = Job{};
  g_job.encode = true;
  g_job.part = {static_cast<std::uint64_t>(begin), static_cast<std::uint64_t>(end),
                static_cast<std::uint64_t>(lead), static_cast<std::uint64_t>(tail)};
  g_job.total = static_cast<std::uint64_t>(total);
  return Play(words, picture, picture_size) ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char* yule_video_result() {
  return g_result.c_str();
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* yule_video_packets() {
  return g_packets.data();
}
EMSCRIPTEN_KEEPALIVE double yule_video_packets_size() {
  return static_cast<double>(g_packets.size());
}

// The lit card the plan's video opens on, at the screen's own size: its
// indices and its 256 colours (0x00RRGGBB).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* yule_video_cover_pixels() {
  return g_cover.pixels.data();
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* yule_video_cover_palette() {
  return g_cover.palette.data();
}
EMSCRIPTEN_KEEPALIVE int yule_video_cover_width() {
  return g_cover.width;
}
EMSCRIPTEN_KEEPALIVE int yule_video_cover_height() {
  return g_cover.height;
}

// The last call's failure (UTF-8), empty after one that succeeded.
EMSCRIPTEN_KEEPALIVE const char* yule_video_error() {
  return g_error.c_str();
}

}  // extern "C"
