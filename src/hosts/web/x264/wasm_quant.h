/* x264's quantisation of blocks of coefficients (a tenth of the page's
   encoding time in plain C) in WebAssembly SIMD, eight at a time, with the
   very results of its C: (bias + |coef|) * mf, wrapping at 32 bits, shifted
   down 16, its low 16 bits kept, and given the coefficient's sign where it
   was above 0, else negated. */
#include <stdint.h>
#include <wasm_simd128.h>

/* The eight coefficients at `dct` quantised in place; their new values. */
static inline v128_t yule_x264_quant8( int16_t *dct, const uint16_t *mf, const uint16_t *bias )
{
    const v128_t coef = wasm_v128_load( dct );
    const v128_t magnitude = wasm_i16x8_abs( coef );
    const v128_t f = wasm_v128_load( bias ), m = wasm_v128_load( mf );
    const v128_t low = wasm_u32x4_shr( wasm_i32x4_mul( wasm_i32x4_add( wasm_u32x4_extend_low_u16x8( magnitude ),
                                                                      wasm_u32x4_extend_low_u16x8( f ) ),
                                                       wasm_u32x4_extend_low_u16x8( m ) ), 16 );
    const v128_t high = wasm_u32x4_shr( wasm_i32x4_mul( wasm_i32x4_add( wasm_u32x4_extend_high_u16x8( magnitude ),
                                                                       wasm_u32x4_extend_high_u16x8( f ) ),
                                                        wasm_u32x4_extend_high_u16x8( m ) ), 16 );
    const v128_t level = wasm_i8x16_shuffle( low, high, 0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29 );
    const v128_t quantised = wasm_v128_bitselect( level, wasm_i16x8_neg( level ),
                                                  wasm_i16x8_gt( coef, wasm_i16x8_splat( 0 ) ) );
    wasm_v128_store( dct, quantised );
    return quantised;
}

/* `count` coefficients (a multiple of 8) quantised; whether any is not 0. */
static inline int yule_x264_quant( int16_t *dct, const uint16_t *mf, const uint16_t *bias, int count )
{
    v128_t any = wasm_i16x8_splat( 0 );
    for( int i = 0; i < count; i += 8 )
        any = wasm_v128_or( any, yule_x264_quant8( dct + i, mf + i, bias + i ) );
    return wasm_v128_any_true( any );
}
