// The MP4's H.264 settings, read both by the desktop's ffmpeg arguments and
// by the page's own encoder, so that the two make the same video.
//
// Chosen by measure (bench/video): the lowest quality whose every frame is
// still 40 dB PSNR of luma or more against the frame sent, tuned for PSNR (no
// psychovisual bending of it), with no deblocking, which smears the screen's
// sharp pixel edges, and without B-frames, so that a part's tail is cut
// exactly. Against the former veryfast at quality 32 with a keyframe every
// 5 s (1.94 times the GIF): a keyframe every 10 s gave 1.45, chroma coarser
// than luma by 12 steps (the screen's colours are flat, and luma is what the
// eye reads) 1.15, and rate-distortion mode decisions (subme 6, with the
// cheapest motion search) 1.03, at about 1.4 times the CPU. B-frames gave 5 %
// for 12 % more CPU and a part's tail no longer cut exactly; slower presets as
// much for two to three times the CPU. A frame sent only when the screen
// changes (a third of the grid's) halved the CPU; the rate control is then
// paced by frames, not by their times (force-cfr), since by times it gives
// too few bits to a screen that stands for a second (1.28 times the GIF with
// a frame at 38.4 dB, against 0.95 at 40.2).
#pragma once

namespace record::h264 {

inline constexpr char kPreset[] = "veryfast";
inline constexpr char kTune[] = "psnr";
// The constant rate factor, as ffmpeg's -crf takes it.
inline constexpr char kCrf[] = "33";
// Set after the preset and the tune, in x264's own key=value:... form.
inline constexpr char kParams[] =
    "no-deblock=1:bframes=0:chroma-qp-offset=12:subme=6:me=dia:no-chroma-me=1:weightp=0:"
    "force-cfr=1";

// A keyframe at least this often, so that a player seeking decodes at most
// ten seconds. Each costs about a picture's worth of bytes (45 KB for the fir
// tree at 1280x960): at every 5 s they were a third of the MP4.
inline constexpr int kLongestKeyframeGapS = 10;

}  // namespace record::h264
