/* The bitmap record, rectangles, the two colour-id schemes and the toolkit's result codes.
 *
 * Every image that moves through the toolkit, the codecs and the pixel conversion engine is an
 * MBITMAP: a colour id, a size and up to three planes with their pitches. The public interface
 * and the conversion engine speak the new colour id, a 32-bit bit field; codec components and
 * the line converters speak the old colour id, a small number. A fixed table maps one onto the
 * other. */
#ifndef PORTRIX_BITMAP_H
#define PORTRIX_BITMAP_H

#include <stdint.h>

#include "portrix/export.h"
#include "portrix/types.h" /* MPOINT, MRECT */

PORTRIX_BEGIN_DECLS

/* A bitmap. One filled by MdBitmapAlloc owns one heap block through plane[0], and planes 1 and
 * 2 point into it. A bitmap whose planes belong to its caller is never passed to MdBitmapFree. */
typedef struct __tag_MBITMAP {
  uint32_t colorId; /* new colour id */
  int32_t width;
  int32_t height;
  int32_t pitch[3]; /* bytes per row of planes 0, 1, 2; 0 for a plane that does not exist */
  uint8_t* plane[3];
} MBITMAP;
#if defined(__i386__)
PORTRIX_ASSERT_SIZE(MBITMAP, 36);
#endif

/* New colour ids. Bits 28-31 give the family: */
#define MCOLOR_FAMILY(id) ((uint32_t)(id) >> 28)
#define MCOLOR_FAMILY_RGB 1u
#define MCOLOR_FAMILY_RGBA 3u
#define MCOLOR_FAMILY_PALETTE 4u
#define MCOLOR_FAMILY_YUV 5u
#define MCOLOR_FAMILY_GREY 6u
#define MCOLOR_FAMILY_SEMIPLANAR 7u

/* Bits 12-13 of YUV, grey and semi-planar ids: the YUV standard. */
#define MCOLOR_YUV_STANDARD_MASK 0x3000u
#define MCOLOR_BT601_VIDEO 0x0000u
#define MCOLOR_BT601_FULL 0x1000u
#define MCOLOR_BT709_VIDEO 0x2000u
#define MCOLOR_BT709_FULL 0x3000u

/* RGB: bits 24-27 the container (4 = 8, 5 = 16, 6 = 24, 7 = 32 bits), bits 8-11, 4-7, 0-3 the
 * channel widths minus one, bit 12 reverses the channel order. */
#define MCOLOR_RGB565 0x15000454u
#define MCOLOR_BGR565 0x15001454u
#define MCOLOR_RGB555 0x15000444u
#define MCOLOR_BGR555 0x15001444u
#define MCOLOR_RGB444 0x15000333u
#define MCOLOR_BGR444 0x15001333u
#define MCOLOR_RGB666 0x16000555u
#define MCOLOR_BGR666 0x16001555u
#define MCOLOR_RGB888 0x16000777u
#define MCOLOR_BGR888 0x16001777u
#define MCOLOR_RGB8888 0x17000777u
#define MCOLOR_BGR8888 0x17001777u
#define MCOLOR_ARGB8888 0x37000777u
#define MCOLOR_ABGR8888 0x37001777u
#define MCOLOR_ARGB8888_ALT 0x37004777u
#define MCOLOR_ABGR8888_ALT 0x37005777u

/* Palette: bits 24-27 1, 2, 3, 4 = 1, 2, 4, 8 bits per index. */
#define MCOLOR_INDEX1 0x41000000u
#define MCOLOR_INDEX2 0x42000000u
#define MCOLOR_INDEX4 0x43000000u
#define MCOLOR_INDEX8 0x44000000u

/* Grey: bits 24-27 1 to 5 = 1, 2, 4, 8, 16 bits per pixel. */
#define MCOLOR_GREY1 0x61000000u
#define MCOLOR_GREY2 0x62000000u
#define MCOLOR_GREY4 0x63000000u
#define MCOLOR_GREY8 0x64000000u
#define MCOLOR_GREY8_FULL 0x64001000u
#define MCOLOR_GREY16 0x65000000u

/* YUV, bits 0-11 the layout: 0x000-0x600 packed 4:4:4, 0x010-0x710 packed 4:2:2 in eight
 * component orders, 0x8vh planar with subsampling h + 1 across and v + 1 down, 0xAvh planar with
 * planes 1 and 2 exchanged. The ids below are BT.601 video range; add MCOLOR_BT601_FULL etc. */
#define MCOLOR_YUV_LAYOUT(id) ((uint32_t)(id)&0xFFFu)
#define MCOLOR_YUYV 0x50000010u
#define MCOLOR_YVYU 0x50000210u
#define MCOLOR_UYVY 0x50000410u
#define MCOLOR_VYUY 0x50000610u
#define MCOLOR_YUV422_ORDER5 0x50000510u
#define MCOLOR_YUV422_ORDER7 0x50000710u
#define MCOLOR_I444 0x50000800u
#define MCOLOR_I440 0x50000801u
#define MCOLOR_I441 0x50000803u /* vertical subsampling 4 */
#define MCOLOR_I422 0x50000810u
#define MCOLOR_I420 0x50000811u /* the face service's working format */
#define MCOLOR_I420_FULL 0x50001811u
#define MCOLOR_I420_V4 0x50000813u /* horizontal 2, vertical 4 */
#define MCOLOR_I420_H3 0x50000820u /* horizontal 3 */
#define MCOLOR_I411 0x50000830u
#define MCOLOR_YV12 0x50000a11u

/* Semi-planar 4:2:0: one luma plane and one plane of interleaved chroma pairs. */
#define MCOLOR_NV21 0x70000002u
#define MCOLOR_NV12 0x70000003u

/* Old colour ids, as codec components, the colour converter and the line converters use them.
 * Pixel layouts are those of the line converters: R, G, B red, green, blue; A alpha. */
#define MOLD_RGB888 1u /* bytes R, G, B */
#define MOLD_BGR888 2u /* bytes B, G, R */
#define MOLD_RGB666 3u
#define MOLD_BGR666 4u
#define MOLD_RGB565 5u /* R bits 11-15, G 5-10, B 0-4 */
#define MOLD_BGR565 6u /* B bits 11-15, G 5-10, R 0-4 */
#define MOLD_YVYU 7u
#define MOLD_YUYV 8u
#define MOLD_UYVY 9u
#define MOLD_VYUY 10u
#define MOLD_I420 15u
#define MOLD_RGB444 17u
#define MOLD_GREY8_PLAIN 18u
#define MOLD_I440 19u
#define MOLD_I422 20u
#define MOLD_I444 21u
#define MOLD_INDEX1 22u
#define MOLD_INDEX2 23u
#define MOLD_INDEX4 24u
#define MOLD_INDEX8 25u
#define MOLD_GREY1 26u
#define MOLD_GREY2 27u
#define MOLD_GREY4 28u
#define MOLD_GREY8 29u
#define MOLD_GREY16 30u   /* byte 0 grey, byte 1 alpha */
#define MOLD_BGR555 31u   /* B bits 10-14, G 5-9, R 0-4 */
#define MOLD_RGB555 32u   /* R bits 10-14, G 5-9, B 0-4 */
#define MOLD_BGR444 33u   /* B bits 8-11, G 4-7, R 0-3 */
#define MOLD_ABGR8888 34u /* bytes A, B, G, R */
#define MOLD_ARGB8888 35u /* bytes A, R, G, B */
#define MOLD_RGBA8888 36u /* bytes R, G, B, A */
#define MOLD_BGRA8888 37u /* bytes B, G, R, A */
#define MOLD_YV12 39u
#define MOLD_YUV422_ORDER5 40u
#define MOLD_YUV422_ORDER7 41u
#define MOLD_I411 42u
#define MOLD_I441 43u

/* One row of the table between the schemes: a row with alias 1 maps a second new id (YUV
 * standard bits clear) back to the same old id. */
typedef struct {
  uint32_t oldId;
  uint32_t newId;
  uint32_t alias;
} MCOLOR_PAIR;

/* Result codes the toolkit adds to the platform's. */
#define MD_ERR_NO_CODEC 0x80000u  /* no codec component for the file type and direction */
#define MD_ERR_POOL_FULL 0x80007u /* conversion handle pool full; never returned publicly */
#define MD_ERR_ABSENT 0x80008u    /* an Exif field, thumbnail or APP2 block is absent */

/* Fills the zero pitches, allocates and zeroes one plane block and sets the plane pointers. The
 * caller sets colour id, width, height and, where it wants, pitches; plane[0] must be NULL or a
 * block of an earlier MdBitmapAlloc, which is replaced. 0; 3 for a size below 1, an id it does
 * not allocate or a pitch below the row's bytes; 4 when out of memory (the old block stays). */
PORTRIX_API uint32_t MdBitmapAlloc(MBITMAP* bmp);
/* Frees plane[0] when set and zeroes the record: 0; 2 for NULL. */
PORTRIX_API uint32_t MdBitmapFree(MBITMAP* bmp);

/* The new id of the first non-alias row with this old id; unknown ids come back unchanged. */
PORTRIX_API uint32_t MdUtilsOldColorID2New(uint32_t oldId);
/* The old id of the first row with this new id; unknown ids come back unchanged. */
PORTRIX_API uint32_t MdUtilsNewColorID2Old(uint32_t newId);
PORTRIX_API uint32_t MdUtilPixelFormatNew2Old(uint32_t newId);
/* Describes a new id: subsampling, bits per pixel (packed) or per sample (planar), planes and
 * interleave. Any output may be NULL. 0, or 3 for an unknown container or layout. */
PORTRIX_API uint32_t MdUtilsFormatColorIDEx(uint32_t newId, uint32_t* hSub, uint32_t* vSub,
                                            uint32_t* bits, uint32_t* planes, uint32_t* interleave);
PORTRIX_API uint32_t MdUtilsFormatColorID(uint32_t newId, uint32_t* hSub, uint32_t* vSub,
                                          uint32_t* bits, uint32_t* planes);
/* Describes an old id and returns its new id. */
PORTRIX_API uint32_t MdUtilsFormatOldColorID(uint32_t oldId, uint32_t* hSub, uint32_t* vSub,
                                             uint32_t* bits, uint32_t* planes);
/* Bits per pixel of an old id; 0 when unknown. */
PORTRIX_API uint32_t MdUtilsGetColorDepth(uint32_t oldId);

/* The allowed-code filter: 0 stays 0, a code listed in table[0..count) stays, anything else
 * becomes table[0] (count 0 gives table[0]). */
PORTRIX_API uint32_t MdUtilConvertErrorCode(uint32_t code, const uint32_t* table, uint32_t count);
/* Maps a JPEG codec result to a toolkit code; isDecode selects decode or encode for 0x8010. */
PORTRIX_API uint32_t MdUtilsConvertResult(uint32_t code, int32_t isDecode);
PORTRIX_API uint32_t MdUtilsDecodeConvertResult(uint32_t code);
PORTRIX_API uint32_t MdUtilsEncodeConvertResult(uint32_t code);
/* 1 when the rectangle is non-empty and lies inside width x height, else 0. */
PORTRIX_API uint32_t MdUtilIsRectValid(const MRECT* rect, int32_t width, int32_t height);

PORTRIX_END_DECLS

#endif /* PORTRIX_BITMAP_H */
