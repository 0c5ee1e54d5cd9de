/* x264's motion compensation where it takes most of the page's encoding
   time in plain C, in WebAssembly SIMD with the very results of its C: the
   half-pixel filter (a sixth of the time), eight pixels at a time: the 6-tap
   filter 1 -5 20 20 -5 1 down (v), across (h) and across the sums down (c),
   each rounded and clipped as x264 does, the columns left over by eights
   through the same sums one at a time; and the rounded average of two
   blocks, the quarter pixels (a tenth). */
#include <stdint.h>
#include <wasm_simd128.h>

#define YULE_X264_TAPS( m2, m1, p0, p1, p2, p3, add, sub, mul, splat ) \
    add( sub( add( m2, p3 ), mul( add( m1, p2 ), splat( 5 ) ) ), mul( add( p0, p1 ), splat( 20 ) ) )

static inline v128_t yule_x264_taps16( v128_t m2, v128_t m1, v128_t p0, v128_t p1, v128_t p2, v128_t p3 )
{
    return YULE_X264_TAPS( m2, m1, p0, p1, p2, p3, wasm_i16x8_add, wasm_i16x8_sub, wasm_i16x8_mul,
                           wasm_i16x8_splat );
}
static inline v128_t yule_x264_taps32( v128_t m2, v128_t m1, v128_t p0, v128_t p1, v128_t p2, v128_t p3 )
{
    return YULE_X264_TAPS( m2, m1, p0, p1, p2, p3, wasm_i32x4_add, wasm_i32x4_sub, wasm_i32x4_mul,
                           wasm_i32x4_splat );
}

/* Eight pixels widened to 16 bits. */
static inline v128_t yule_x264_load8( const uint8_t *p )
{
    return wasm_u16x8_load8x8( p );
}

/* (v + 16) >> 5, clipped to a pixel, into eight bytes at dst. */
static inline void yule_x264_store_rounded5( uint8_t *dst, v128_t v )
{
    const v128_t r = wasm_i16x8_shr( wasm_i16x8_add( v, wasm_i16x8_splat( 16 ) ), 5 );
    wasm_v128_store64_lane( dst, wasm_u8x16_narrow_i16x8( r, r ), 0 );
}

static inline int yule_x264_tap( const uint8_t *p, intptr_t d )
{
    return p[-2 * d] + p[3 * d] - 5 * ( p[-d] + p[2 * d] ) + 20 * ( p[0] + p[d] );
}
static inline int yule_x264_tap_sums( const int16_t *p )
{
    return p[-2] + p[3] - 5 * ( p[-1] + p[2] ) + 20 * ( p[0] + p[1] );
}
static inline uint8_t yule_x264_clip( int v )
{
    return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v;
}

static inline void yule_x264_hpel_filter( uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, uint8_t *src,
                                          intptr_t stride, int width, int height, int16_t *buf )
{
    for( int y = 0; y < height; y++ )
    {
        /* Down, from two columns before to three after: buf[x + 2] holds the sum at x. */
        int x = -2;
        for( ; x + 8 <= width + 3; x += 8 )
        {
            const uint8_t *s = src + x;
            const v128_t v = yule_x264_taps16( yule_x264_load8( s - 2 * stride ), yule_x264_load8( s - stride ),
                                               yule_x264_load8( s ), yule_x264_load8( s + stride ),
                                               yule_x264_load8( s + 2 * stride ), yule_x264_load8( s + 3 * stride ) );
            yule_x264_store_rounded5( dstv + x, v );
            wasm_v128_store( buf + x + 2, v );
        }
        for( ; x < width + 3; x++ )
        {
            const int v = yule_x264_tap( src + x, stride );
            dstv[x] = yule_x264_clip( ( v + 16 ) >> 5 );
            buf[x + 2] = v;
        }
        /* Across the sums down, in 32 bits. */
        x = 0;
        for( ; x + 8 <= width; x += 8 )
        {
            const int16_t *b = buf + 2 + x;
            const v128_t m2 = wasm_v128_load( b - 2 ), m1 = wasm_v128_load( b - 1 ), p0 = wasm_v128_load( b );
            const v128_t p1 = wasm_v128_load( b + 1 ), p2 = wasm_v128_load( b + 2 ), p3 = wasm_v128_load( b + 3 );
            v128_t halves[2];
            halves[0] = yule_x264_taps32( wasm_i32x4_extend_low_i16x8( m2 ), wasm_i32x4_extend_low_i16x8( m1 ),
                                          wasm_i32x4_extend_low_i16x8( p0 ), wasm_i32x4_extend_low_i16x8( p1 ),
                                          wasm_i32x4_extend_low_i16x8( p2 ), wasm_i32x4_extend_low_i16x8( p3 ) );
            halves[1] = yule_x264_taps32( wasm_i32x4_extend_high_i16x8( m2 ), wasm_i32x4_extend_high_i16x8( m1 ),
                                          wasm_i32x4_extend_high_i16x8( p0 ), wasm_i32x4_extend_high_i16x8( p1 ),
                                          wasm_i32x4_extend_high_i16x8( p2 ), wasm_i32x4_extend_high_i16x8( p3 ) );
            for( int i = 0; i < 2; i++ )
                halves[i] = wasm_i32x4_shr( wasm_i32x4_add( halves[i], wasm_i32x4_splat( 512 ) ), 10 );
            const v128_t c = wasm_i16x8_narrow_i32x4( halves[0], halves[1] );
            wasm_v128_store64_lane( dstc + x, wasm_u8x16_narrow_i16x8( c, c ), 0 );
        }
        for( ; x < width; x++ )
            dstc[x] = yule_x264_clip( ( yule_x264_tap_sums( buf + 2 + x ) + 512 ) >> 10 );
        /* Across. */
        x = 0;
        for( ; x + 8 <= width; x += 8 )
        {
            const uint8_t *s = src + x;
            yule_x264_store_rounded5( dsth + x, yule_x264_taps16( yule_x264_load8( s - 2 ), yule_x264_load8( s - 1 ),
                                                                  yule_x264_load8( s ), yule_x264_load8( s + 1 ),
                                                                  yule_x264_load8( s + 2 ), yule_x264_load8( s + 3 ) ) );
        }
        for( ; x < width; x++ )
            dsth[x] = yule_x264_clip( ( yule_x264_tap( src + x, 1 ) + 16 ) >> 5 );
        dsth += stride;
        dstv += stride;
        dstc += stride;
        src += stride;
    }
}

/* (a + b + 1) >> 1 of each pixel: what the rounding average gives. */
static inline void yule_x264_pixel_avg( uint8_t *dst, intptr_t i_dst, const uint8_t *src1, intptr_t i_src1,
                                        const uint8_t *src2, intptr_t i_src2, int width, int height )
{
    for( int y = 0; y < height; y++, dst += i_dst, src1 += i_src1, src2 += i_src2 )
    {
        int x = 0;
        for( ; x + 16 <= width; x += 16 )
            wasm_v128_store( dst + x, wasm_u8x16_avgr( wasm_v128_load( src1 + x ), wasm_v128_load( src2 + x ) ) );
        for( ; x + 8 <= width; x += 8 )
            wasm_v128_store64_lane( dst + x, wasm_u8x16_avgr( wasm_v128_load64_zero( src1 + x ),
                                                              wasm_v128_load64_zero( src2 + x ) ), 0 );
        for( ; x < width; x++ )
            dst[x] = ( src1[x] + src2[x] + 1 ) >> 1;
    }
}
