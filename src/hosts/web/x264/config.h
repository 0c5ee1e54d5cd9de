/* x264's build settings for the page's WebAssembly encoder, written for it
   rather than made by x264's configure: C (none of its assembly), with our
   WebAssembly SIMD versions of its busiest functions (wasm_*.h beside this
   file), 8-bit 4:2:0 alone, one thread, none of its optional inputs. */
#ifndef HAVE_WASM_SIMD128 /* 0 for the check of our SIMD against x264's C */
#define HAVE_WASM_SIMD128 1
#endif
#define SYS_LINUX 1
#define STACK_ALIGNMENT 16
#define HAVE_MALLOC_H 1
#define HAVE_LOG2F 1
#define HAVE_STRTOK_R 1
#define HAVE_CLOCK_GETTIME 1
#define HAVE_VECTOREXT 1
#define HAVE_BITDEPTH8 1
#define HAVE_BITDEPTH10 0
#define CHROMA_FORMAT CHROMA_420
#define HAVE_GPL 1
#define HAVE_INTERLACED 0

#define ARCH_X86 0
#define ARCH_X86_64 0
#define HAVE_MMX 0
#define HAVE_ALTIVEC 0
#define HAVE_ALTIVEC_H 0
#define HAVE_ARMV6 0
#define HAVE_ARMV6T2 0
#define HAVE_NEON 0
#define HAVE_AARCH64 0
#define HAVE_MSA 0
#define HAVE_VSX 0
#define HAVE_X86_INLINE_ASM 0
#define HAVE_ARM_INLINE_ASM 0
#define HAVE_AS_FUNC 0
#define HAVE_INTEL_DISPATCHER 0

#define HAVE_THREAD 0
#define HAVE_POSIXTHREAD 0
#define HAVE_WIN32THREAD 0
#define HAVE_BEOSTHREAD 0
#define HAVE_CPU_COUNT 0
#define HAVE_THP 0
#define HAVE_MMAP 0
#define HAVE_OPENCL 0
#define HAVE_WINRT 0

#define HAVE_SWSCALE 0
#define HAVE_LAVF 0
#define HAVE_FFMS 0
#define HAVE_GPAC 0
#define HAVE_AVS 0
#define HAVE_LSMASH 0
