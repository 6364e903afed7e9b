/* The constant tables of the JPEG codec, read-only. Huffman tables are given as in a DHT
 * segment: 17 bytes of counts (a 0 first, then the number of codes of each length 1 to 16)
 * and the symbols in code order. Tables by colour format id have 24 entries, ids 0 to 23. */
#ifndef PORTRIX_KJL_JPEG_TABLES_H
#define PORTRIX_KJL_JPEG_TABLES_H

#include <stdint.h>

#include "portrix/export.h"

PORTRIX_BEGIN_DECLS

/* Zig-zag position of each natural (row-major) index. */
PORTRIX_API extern const uint8_t jpg_zigzag_tbl[64];
/* Natural index of each zig-zag position, then 16 entries of 63. */
PORTRIX_API extern const uint8_t jpg_natural_order[80];

/* The standard DC Huffman tables. */
PORTRIX_API extern const uint8_t jpg_bits_dc_luminance[17];
PORTRIX_API extern const uint8_t jpg_val_dc_luminance[12];
PORTRIX_API extern const uint8_t jpg_bits_dc_chrominance[17];
PORTRIX_API extern const uint8_t jpg_val_dc_chrominance[12];

/* The standard AC Huffman tables. */
PORTRIX_API extern const uint8_t jpg_bits_ac_luminance[17];
PORTRIX_API extern const uint8_t jpg_val_ac_luminance[162];
PORTRIX_API extern const uint8_t jpg_bits_ac_chrominance[17];
PORTRIX_API extern const uint8_t jpg_val_ac_chrominance[162];

/* Reduced AC Huffman tables for small outputs. */
PORTRIX_API extern const uint8_t jpg_bits_ac_luminance_clip[17];
PORTRIX_API extern const uint8_t jpg_val_ac_luminance_clip[41];
PORTRIX_API extern const uint8_t jpg_bits_ac_chrominance_clip[17];
PORTRIX_API extern const uint8_t jpg_val_ac_chrominance_clip[41];

/* The standard quantisation tables in natural order, scaled by quality. */
PORTRIX_API extern const uint8_t jpg_std_luminance_quant_tbl[64];
PORTRIX_API extern const uint8_t jpg_std_chrominance_quant_tbl[64];

/* floor(32768 / q + 1/2) for q = 1 to 255; entry 0 is 32768. */
PORTRIX_API extern const uint16_t jpg_invquant_tbl[256];

/* 32768 / (8 s(r) s(c)) rounded, s(0) = 1, s(k) = sqrt(2) cos(k pi / 16): the scaling of the
 * fast forward transform. */
PORTRIX_API extern const uint16_t jpg_aanscale_tbl[64];

/* Dequantisation factors for output at 1/1, 1/2, 1/4 and 1/8 size, natural order. */
PORTRIX_API extern const int16_t jpg_idct_scale_tbl[4][64];

/* By encoder colour format id: input layer (0 source decoder, 1 coefficients, 2 YCbCr planes,
 * 3 RGB, 4 and 5 none), default sampling mode (0 4:2:0, 1 4:2:2, 2 4:4:0, 3 4:4:4, 4 grey,
 * 5 and 6 none), and the byte step between neighbouring Y, Cb and Cr samples. */
PORTRIX_API extern const uint32_t jpg_layer_tbl[24];
PORTRIX_API extern const uint32_t jpg_yuv_tbl[24];
PORTRIX_API extern const uint8_t jpg_yccrun_tbl[24][3];

/* Edge treatment of a block by row class x 3 + column class (0 inside, 1 reaching the edge,
 * 2 outside): 0 whole, 1 right edge, 2 bottom edge, 3 corner, 4 outside. */
PORTRIX_API extern const uint32_t jpg_mcumode_tbl[9];

/* Significant bits of 0 to 31. */
PORTRIX_API extern const uint8_t jpg_valbits_tbl[32];

/* Chroma reduction of RGB input by sampling mode: 3 2 x 2, 2 horizontal pairs, 1 vertical
 * pairs, 0 none, 4 no chroma. */
PORTRIX_API extern const uint32_t jpg_yccsubsample_tbl[5];

/* YUV layout by largest vertical factor x 3 + largest horizontal factor (6: none). */
PORTRIX_API extern const uint32_t jpg_yuvsample_tbl[9];

/* 1 - 2^k: the offsets that extend a k-bit coded value; entry 0 is 0. */
PORTRIX_API extern const int32_t jpg_extend_tbl[16];

/* Last zig-zag index decoded at output scale 1/1, 1/2, 1/4 and 1/8. */
PORTRIX_API extern const uint32_t jpg_scalese_tbl[4];

/* RGB to YCbCr products in 16.16 fixed point: Y = (t[0][R] + t[1][G] + t[2][B]) >> 16,
 * Cb = (t[3][R] + t[4][G] + t[5][B]) >> 16, Cr = (t[5][R] + t[6][G] + t[7][B]) >> 16. */
PORTRIX_API extern const int32_t jpg_rgb2ycc_tbl[8][256];

PORTRIX_END_DECLS

#endif /* PORTRIX_KJL_JPEG_TABLES_H */
