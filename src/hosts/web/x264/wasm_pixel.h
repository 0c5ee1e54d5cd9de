/* x264's most called measures in WebAssembly SIMD, each giving the very sum
   its C gives, so the same video: the sum of absolute transformed
   differences of an 8x4 block (a third of the page's encoding time in plain
   C) and the sums of absolute differences of blocks 8 and 16 wide. */
#include <stdint.h>
#include <stdlib.h>
#include <wasm_simd128.h>

/* Lanes k and k ^ 1 (then k ^ 2) as a + b where the lower of the two, b - a
   where the upper: one butterfly stage across the lanes. */
static inline v128_t yule_x264_butterfly1( v128_t v )
{
    const v128_t swapped = wasm_i16x8_shuffle( v, v, 1, 0, 3, 2, 5, 4, 7, 6 );
    const v128_t lower = wasm_i16x8_make( -1, 0, -1, 0, -1, 0, -1, 0 );
    return wasm_v128_bitselect( wasm_i16x8_add( v, swapped ), wasm_i16x8_sub( swapped, v ), lower );
}
static inline v128_t yule_x264_butterfly2( v128_t v )
{
    const v128_t swapped = wasm_i16x8_shuffle( v, v, 2, 3, 0, 1, 6, 7, 4, 5 );
    const v128_t lower = wasm_i16x8_make( -1, -1, 0, 0, -1, -1, 0, 0 );
    return wasm_v128_bitselect( wasm_i16x8_add( v, swapped ), wasm_i16x8_sub( swapped, v ), lower );
}

static inline v128_t yule_x264_row_difference( const uint8_t *pix1, const uint8_t *pix2 )
{
    return wasm_i16x8_sub( wasm_u16x8_load8x8( pix1 ), wasm_u16x8_load8x8( pix2 ) );
}

/* Each row's eight differences are one vector; the 4-point Hadamard
   transform runs down the rows lane by lane, then across each half's four
   lanes by swapping neighbours and pairs. */
static inline int yule_x264_satd_8x4( const uint8_t *pix1, intptr_t i_pix1, const uint8_t *pix2, intptr_t i_pix2 )
{
    const v128_t r0 = yule_x264_row_difference( pix1, pix2 );
    const v128_t r1 = yule_x264_row_difference( pix1 + i_pix1, pix2 + i_pix2 );
    const v128_t r2 = yule_x264_row_difference( pix1 + 2 * i_pix1, pix2 + 2 * i_pix2 );
    const v128_t r3 = yule_x264_row_difference( pix1 + 3 * i_pix1, pix2 + 3 * i_pix2 );
    const v128_t s01 = wasm_i16x8_add( r0, r1 ), d01 = wasm_i16x8_sub( r0, r1 );
    const v128_t s23 = wasm_i16x8_add( r2, r3 ), d23 = wasm_i16x8_sub( r2, r3 );
    const v128_t rows[4] = { wasm_i16x8_add( s01, s23 ), wasm_i16x8_sub( s01, s23 ),
                             wasm_i16x8_add( d01, d23 ), wasm_i16x8_sub( d01, d23 ) };
    v128_t sum = wasm_i32x4_splat( 0 );
    for( int i = 0; i < 4; i++ )
    {
        const v128_t coefficients = yule_x264_butterfly2( yule_x264_butterfly1( rows[i] ) );
        sum = wasm_i32x4_add( sum, wasm_u32x4_extadd_pairwise_u16x8( wasm_i16x8_abs( coefficients ) ) );
    }
    const int total = wasm_i32x4_extract_lane( sum, 0 ) + wasm_i32x4_extract_lane( sum, 1 ) +
                      wasm_i32x4_extract_lane( sum, 2 ) + wasm_i32x4_extract_lane( sum, 3 );
    return total >> 1;
}

/* The absolute differences of `rows` rows of 16 (or 8) pixels, summed in
   16-bit lanes (at most 16 rows of two 255s a lane), then in 32-bit ones. */
static inline int yule_x264_sum_u16( v128_t sums )
{
    const v128_t wide = wasm_u32x4_extadd_pairwise_u16x8( sums );
    return wasm_i32x4_extract_lane( wide, 0 ) + wasm_i32x4_extract_lane( wide, 1 ) +
           wasm_i32x4_extract_lane( wide, 2 ) + wasm_i32x4_extract_lane( wide, 3 );
}
static inline v128_t yule_x264_absolute_difference( v128_t a, v128_t b )
{
    return wasm_v128_or( wasm_u8x16_sub_sat( a, b ), wasm_u8x16_sub_sat( b, a ) );
}
/* `wide`: 16 pixels a row, else 8 (the rest of the vector zero on both sides). */
static inline int yule_x264_sad_rows( const uint8_t *pix1, intptr_t i_pix1, const uint8_t *pix2, intptr_t i_pix2,
                                      int rows, int wide )
{
    v128_t sums = wasm_i16x8_splat( 0 );
    for( int y = 0; y < rows; y++, pix1 += i_pix1, pix2 += i_pix2 )
    {
        const v128_t a = wide ? wasm_v128_load( pix1 ) : wasm_v128_load64_zero( pix1 );
        const v128_t b = wide ? wasm_v128_load( pix2 ) : wasm_v128_load64_zero( pix2 );
        sums = wasm_i16x8_add( sums, wasm_u16x8_extadd_pairwise_u8x16( yule_x264_absolute_difference( a, b ) ) );
    }
    return yule_x264_sum_u16( sums );
}
static inline int yule_x264_sad_16( const uint8_t *pix1, intptr_t i_pix1, const uint8_t *pix2, intptr_t i_pix2, int rows )
{
    return yule_x264_sad_rows( pix1, i_pix1, pix2, i_pix2, rows, 1 );
}
static inline int yule_x264_sad_8( const uint8_t *pix1, intptr_t i_pix1, const uint8_t *pix2, intptr_t i_pix2, int rows )
{
    return yule_x264_sad_rows( pix1, i_pix1, pix2, i_pix2, rows, 0 );
}
static inline int yule_x264_sad_4( const uint8_t *pix1, intptr_t i_pix1, const uint8_t *pix2, intptr_t i_pix2, int rows )
{
    int sum = 0;
    for( int y = 0; y < rows; y++, pix1 += i_pix1, pix2 += i_pix2 )
        for( int x = 0; x < 4; x++ )
            sum += abs( pix1[x] - pix2[x] );
    return sum;
}
