/* Runs x264's functions that our WebAssembly SIMD replaces (wasm_*.h beside
   this file) on a fixed series of blocks and prints, for each case, its name
   and a hash of what the function gave back and wrote. The web build links
   it twice: against the encoder as the page runs it, and against x264's own
   C for those functions; tests/web/x264_simd_test.mjs runs both and names
   the first case where they part. The functions are reached through x264's
   own tables, so each is called as the encoder calls it. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "common/common.h"

/* The blocks' room: the largest stride times the most rows, with margins. */
enum { kPool = 1 << 16, kMargin = 64 };
static ALIGNED_16( uint8_t pool_a[kPool] );
static ALIGNED_16( uint8_t pool_b[kPool] );
static ALIGNED_16( uint8_t pool_c[kPool] );
static ALIGNED_16( uint8_t pool_d[kPool] );
static ALIGNED_16( uint8_t pool_out[3][kPool] );

static uint32_t g_seed = 2463534242u;
static uint32_t next_random( void )
{
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}

/* FNV-1a over what a case made. */
static uint32_t hash_bytes( uint32_t hash, const void *bytes, size_t size )
{
    const uint8_t *p = bytes;
    for( size_t i = 0; i < size; i++ )
        hash = ( hash ^ p[i] ) * 16777619u;
    return hash;
}
static uint32_t hash_int( uint32_t hash, int value )
{
    return hash_bytes( hash, &value, sizeof( value ) );
}
static const uint32_t kHashStart = 2166136261u;

/* The pictures the pixel functions see: the extremes of a pixel against
   each other, a checkerboard of them (the largest transformed sums), noise,
   and noise against itself slightly moved (what motion search mostly sees). */
enum { kFills = 5 };
static const char *const kFillNames[kFills] = { "noise", "0 against 255", "255 against 0", "checkerboard",
                                                "near" };
static void fill( int kind )
{
    for( int i = 0; i < kPool; i++ )
    {
        const uint8_t noise = (uint8_t)next_random();
        const uint8_t checker = ( ( i ^ ( i >> 4 ) ) & 1 ) ? 255 : 0;
        switch( kind )
        {
            case 0: pool_a[i] = noise; pool_b[i] = (uint8_t)next_random(); break;
            case 1: pool_a[i] = 0; pool_b[i] = 255; break;
            case 2: pool_a[i] = 255; pool_b[i] = 0; break;
            case 3: pool_a[i] = checker; pool_b[i] = (uint8_t)( 255 - checker ); break;
            default:
                pool_a[i] = noise;
                pool_b[i] = (uint8_t)x264_clip3( noise + (int)( next_random() % 7 ) - 3, 0, 255 );
        }
        pool_c[i] = (uint8_t)next_random();
        pool_d[i] = (uint8_t)( kind == 1 ? 255 : kind == 2 ? 0 : next_random() );
    }
}
static void clear_outputs( void )
{
    for( int k = 0; k < 3; k++ )
        for( int i = 0; i < kPool; i++ )
            pool_out[k][i] = (uint8_t)( i * 37 + k );
}

/* The strides the encoder passes (its own blocks' 16 and 32, a 640-wide
   picture's padded rows) and odd ones; the first block's and the second's. */
static const int kStrides[][2] = { { 16, 32 }, { 32, 32 }, { 704, 704 }, { 17, 23 }, { 63, 1 + 16 } };
/* Where the blocks start from a 16-byte boundary. */
static const int kOffsets[][2] = { { 0, 0 }, { 1, 7 }, { 15, 3 }, { 8, 9 } };
enum { kStrideCount = sizeof( kStrides ) / sizeof( kStrides[0] ) };
enum { kOffsetCount = sizeof( kOffsets ) / sizeof( kOffsets[0] ) };

static void check_pixel_measures( const x264_pixel_function_t *pixf )
{
    for( int fill_kind = 0; fill_kind < kFills; fill_kind++ )
    {
        fill( fill_kind );
        for( int size = PIXEL_16x16; size <= PIXEL_4x16; size++ )
            for( int s = 0; s < kStrideCount; s++ )
                for( int o = 0; o < kOffsetCount; o++ )
                {
                    uint8_t *a = pool_a + kMargin + kOffsets[o][0];
                    uint8_t *b = pool_b + kMargin + kOffsets[o][1];
                    const struct { const char *name; x264_pixel_cmp_t f; } measures[] = {
                        { "sad", pixf->sad[size] }, { "satd", pixf->satd[size] } };
                    for( size_t m = 0; m < sizeof( measures ) / sizeof( measures[0] ); m++ )
                        printf( "%s %dx%d strides %d/%d offsets %d/%d %s: %d\n", measures[m].name,
                                x264_pixel_size[size].w, x264_pixel_size[size].h, kStrides[s][0],
                                kStrides[s][1], kOffsets[o][0], kOffsets[o][1], kFillNames[fill_kind],
                                measures[m].f( a, kStrides[s][0], b, kStrides[s][1] ) );
                }
    }
}

/* The rows a block of `height` rows at `stride` touches, with a margin each side, as one hash. */
static uint32_t hash_block( uint32_t hash, const uint8_t *block, intptr_t stride, int height )
{
    return hash_bytes( hash, block - kMargin, (size_t)( stride * height + 2 * kMargin ) );
}

static void check_averages( const x264_mc_functions_t *mcf )
{
    for( int fill_kind = 0; fill_kind < kFills; fill_kind++ )
    {
        fill( fill_kind );
        for( int size = PIXEL_16x16; size <= PIXEL_2x2; size++ )
            for( int s = 0; s < kStrideCount; s++ )
                for( int o = 0; o < kOffsetCount; o++ )
                {
                    clear_outputs();
                    uint8_t *dst = pool_out[0] + kMargin + kOffsets[o][1];
                    const intptr_t stride = kStrides[s][0];
                    mcf->avg[size]( dst, stride, pool_a + kMargin + kOffsets[o][0], kStrides[s][1],
                                    pool_b + kMargin + kOffsets[o][1], kStrides[s][0], 32 );
                    printf( "avg %dx%d strides %d/%d offsets %d/%d %s: %08x\n", x264_pixel_size[size].w,
                            x264_pixel_size[size].h, kStrides[s][0], kStrides[s][1], kOffsets[o][0],
                            kOffsets[o][1], kFillNames[fill_kind],
                            hash_block( kHashStart, dst, stride, x264_pixel_size[size].h ) );
                }
    }
}

/* The quarter-pixel reads, whose halves are averaged: every quarter position
   of the four half-pixel planes, at widths the encoder asks and odd ones. */
static void check_quarter_pixels( const x264_mc_functions_t *mcf )
{
    static const int kWidths[] = { 2, 4, 7, 8, 12, 13, 16, 20, 24 };
    static const int kHeights[] = { 2, 4, 8, 16 };
    const intptr_t src_stride = 704;
    fill( 0 );
    uint8_t *planes[4] = { pool_a + 4 * src_stride, pool_b + 4 * src_stride, pool_c + 4 * src_stride,
                           pool_d + 4 * src_stride };
    for( size_t w = 0; w < sizeof( kWidths ) / sizeof( kWidths[0] ); w++ )
        for( size_t h = 0; h < sizeof( kHeights ) / sizeof( kHeights[0] ); h++ )
            for( int mvy = 0; mvy < 8; mvy++ )
                for( int mvx = 0; mvx < 8; mvx++ )
                {
                    const int width = kWidths[w], height = kHeights[h];
                    clear_outputs();
                    uint8_t *dst = pool_out[0] + kMargin + mvx;
                    const intptr_t dst_stride = 32 + mvy;
                    mcf->mc_luma( dst, dst_stride, planes, src_stride, mvx + 4, mvy + 4, width, height,
                                  x264_weight_none );
                    uint32_t hash = hash_block( kHashStart, dst, dst_stride, height );
                    intptr_t ref_stride = dst_stride;
                    uint8_t *ref_dst = pool_out[1] + kMargin + mvy;
                    const uint8_t *ref = mcf->get_ref( ref_dst, &ref_stride, planes, src_stride, mvx + 4,
                                                       mvy + 4, width, height, x264_weight_none );
                    hash = hash_int( hash, (int)ref_stride );
                    for( int y = 0; y < height; y++ )
                        hash = hash_bytes( hash, ref + y * ref_stride, (size_t)width );
                    hash = hash_block( hash, ref_dst, dst_stride, height );
                    printf( "mc_luma/get_ref %dx%d quarter %d,%d: %08x\n", width, height, mvx, mvy, hash );
                }
}

/* The half-pixel planes of a picture's rows, at widths that leave every
   count of columns after the vectors' eights, on each fill. */
static void check_half_pixels( const x264_mc_functions_t *mcf )
{
    static const int kWidths[] = { 1, 2, 5, 7, 8, 9, 14, 15, 16, 17, 23, 24, 31, 40, 77, 656 };
    static ALIGNED_16( int16_t scratch[kPool / 2] );
    for( int fill_kind = 0; fill_kind < kFills; fill_kind++ )
    {
        fill( fill_kind );
        for( size_t w = 0; w < sizeof( kWidths ) / sizeof( kWidths[0] ); w++ )
            for( int height = 1; height <= 5; height += 2 )
                for( int o = 0; o < kOffsetCount; o++ )
                {
                    const int width = kWidths[w];
                    const intptr_t stride = width + 32 + kOffsets[o][1];
                    uint8_t *src = pool_a + kMargin + 3 * stride + kOffsets[o][0];
                    clear_outputs();
                    uint8_t *dsth = pool_out[0] + kMargin + kOffsets[o][0];
                    uint8_t *dstv = pool_out[1] + kMargin + kOffsets[o][0];
                    uint8_t *dstc = pool_out[2] + kMargin + kOffsets[o][0];
                    mcf->hpel_filter( dsth, dstv, dstc, src, stride, width, height, scratch );
                    uint32_t hash = hash_block( kHashStart, dsth, stride, height );
                    hash = hash_block( hash, dstv, stride, height );
                    hash = hash_block( hash, dstc, stride, height );
                    printf( "hpel_filter %dx%d stride %d offset %d %s: %08x\n", width, height, (int)stride,
                            kOffsets[o][0], kFillNames[fill_kind], hash );
                }
    }
}

/* Coefficients with their multipliers and biases: the full range of each,
   their limits (-32768 included), the encoder's own (small coefficients, a
   flat matrix's multipliers, a deadzone's bias), and sums that land exactly
   on a step of 65536 and one short of it, where the rounding turns. */
enum { kQuantKinds = 5 };
static const char *const kQuantNames[kQuantKinds] = { "any", "limits", "encoder's", "step edge", "zeros" };
static void fill_quant( int kind, dctcoef *dct, udctcoef *mf, udctcoef *bias, int count )
{
    static const int kLimits[] = { -32768, -32767, -1, 0, 1, 32767 };
    static const unsigned kUnsignedLimits[] = { 0, 1, 32768, 65535 };
    for( int i = 0; i < count; i++ )
    {
        const uint32_t r = next_random();
        switch( kind )
        {
            case 0:
                dct[i] = (dctcoef)r;
                mf[i] = (udctcoef)( r >> 16 );
                bias[i] = (udctcoef)next_random();
                break;
            case 1:
                dct[i] = (dctcoef)kLimits[r % 6];
                mf[i] = (udctcoef)kUnsignedLimits[( r >> 8 ) % 4];
                bias[i] = (udctcoef)kUnsignedLimits[( r >> 16 ) % 4];
                break;
            case 2:
                dct[i] = (dctcoef)( (int)( r % 4001 ) - 2000 );
                mf[i] = (udctcoef)( 1 + ( r >> 12 ) % 13107 );
                bias[i] = (udctcoef)( ( 10 << 16 ) / 31 / ( 1 + ( r >> 24 ) % 8 ) );
                break;
            case 3:
            {
                /* |coef| + bias = steps * 65536 / mf, rounded up, less 0 or 1. */
                const int magnitude = (int)( r % 2048 );
                const unsigned m = 1u << ( ( r >> 11 ) % 12 );
                const unsigned steps = 1 + ( r >> 16 ) % 32;
                const int f = (int)( ( steps * 65536u + m - 1 ) / m ) - magnitude - (int)( ( r >> 24 ) & 1 );
                dct[i] = (dctcoef)( ( r >> 25 ) & 1 ? -magnitude : magnitude );
                mf[i] = (udctcoef)m;
                bias[i] = (udctcoef)x264_clip3( f, 0, 65535 );
                break;
            }
            default: dct[i] = 0; mf[i] = (udctcoef)r; bias[i] = (udctcoef)( r >> 16 );
        }
    }
}

static void check_quantisation( const x264_quant_function_t *qf )
{
    for( int kind = 0; kind < kQuantKinds; kind++ )
        for( int round = 0; round < 8; round++ )
        {
            ALIGNED_16( dctcoef dct[64] );
            ALIGNED_16( udctcoef mf[64] );
            ALIGNED_16( udctcoef bias[64] );
            fill_quant( kind, dct, mf, bias, 64 );
            const int nz = qf->quant_8x8( dct, mf, bias );
            printf( "quant_8x8 %s %d: %08x\n", kQuantNames[kind], round,
                    hash_int( hash_bytes( kHashStart, dct, sizeof( dct ) ), nz ) );
            fill_quant( kind, dct, mf, bias, 64 );
            const int nz4 = qf->quant_4x4( dct, mf, bias );
            printf( "quant_4x4 %s %d: %08x\n", kQuantNames[kind], round,
                    hash_int( hash_bytes( kHashStart, dct, 16 * sizeof( dctcoef ) ), nz4 ) );
            /* Four blocks, one matrix: the blocks from dct, the matrix from mf's first 16. */
            fill_quant( kind, dct, mf, bias, 64 );
            const int nza = qf->quant_4x4x4( (dctcoef( * )[16])dct, mf, bias );
            printf( "quant_4x4x4 %s %d: %08x\n", kQuantNames[kind], round,
                    hash_int( hash_bytes( kHashStart, dct, sizeof( dct ) ), nza ) );
        }
}

int main( void )
{
    x264_pixel_function_t pixf;
    x264_mc_functions_t mcf;
    x264_quant_function_t qf;
    memset( &pixf, 0, sizeof( pixf ) );
    memset( &mcf, 0, sizeof( mcf ) );
    memset( &qf, 0, sizeof( qf ) );
    x264_pixel_init( 0, &pixf );
    x264_mc_init( 0, &mcf, 0 );
    x264_quant_init( NULL, 0, &qf );
    check_pixel_measures( &pixf );
    check_averages( &mcf );
    check_quarter_pixels( &mcf );
    check_half_pixels( &mcf );
    check_quantisation( &qf );
    return 0;
}
