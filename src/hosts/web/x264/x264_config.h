/* What x264.h says of this build (see config.h beside it). */
#define X264_GPL           1
#define X264_INTERLACED    0
#define X264_BIT_DEPTH     8
#define X264_CHROMA_FORMAT X264_CSP_I420
#define X264_VERSION " r3095 baee400"
#define X264_POINTVER "0.164.3095 baee400"
