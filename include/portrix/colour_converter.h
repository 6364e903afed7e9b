/* Row conversion between old colour ids, as the codec sessions use it.
 *
 * Two layers. The line converters (`Md...Convert...` and the `MdSet...` settings) convert one
 * row of a single-plane RGB, palette or grey format into another through a context made for one
 * pair of ids; they alone know palettes, transparency, background colours, fill mode and icon
 * masks. The colour converter (`MCC_`) picks, once, between a line context and the pixel
 * conversion engine (YUV, planar formats, equal ids, scaling), and converts rectangles of rows.
 *
 * Old colour ids are the codecs' small integers (toolkit.h translates them to and from new
 * ids). Palettes are 4 bytes an entry: blue, green, red and a fourth byte. All memory comes from
 * the process heap; a context or handle is used by one thread at a time. */
#ifndef PORTRIX_COLOUR_CONVERTER_H
#define PORTRIX_COLOUR_CONVERTER_H

#include <stdint.h>

#include "portrix/component_manager.h"
#include "portrix/export.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* A line conversion context for one pair of old ids. */
typedef struct MD_CONVERT_CTX MD_CONVERT_CTX;

/* The key of a pair: source id x 65536 + destination id. */
#define MD_CONVERT_KEY(src, dst) ((uint32_t)(src)*65536u + (uint32_t)(dst))

/* Makes a context for `key` with its plain converter. 0 and *out; 3 for a pair no line converter
 * serves, 4 when out of memory, both with *out null; 2 for a null out. */
PORTRIX_API uint32_t MdInitConvert(uint32_t key, MD_CONVERT_CTX** out);
/* Frees the context and its palettes; null is accepted. */
PORTRIX_API void MdUninitConvert(MD_CONVERT_CTX* ctx);

/* Settings; each acts from the next converted row, and those without a result ignore a null
 * context. The transparency settings and the background colour must come before MdSetPallette,
 * which builds the source palette from them. */
/* Mode 1 chooses the pair's mask converter, which leaves a destination pixel alone where its
 * source pixel is empty: 0; 3 when the pair has none (the plain one stays); 2 for another mode
 * or a null context. */
PORTRIX_API uint32_t MdSetFillMode(MD_CONVERT_CTX* ctx, uint32_t mode);
/* Records the icon flag and chooses the pair's icon converter for MdConvertLine_ICO. */
PORTRIX_API void MdSetbICOTransColor(MD_CONVERT_CTX* ctx, uint32_t flag);
/* Builds the source palette from `srcPalette` (2^source bits entries) and copies the
 * destination palette; either may be null. 0; 4 when out of memory; 2 for a null context. */
PORTRIX_API uint32_t MdSetPallette(MD_CONVERT_CTX* ctx, const uint8_t* srcPalette,
                                   const uint8_t* dstPalette);
/* The destination palette held by the context and a count of 0; 2 for a null argument. */
PORTRIX_API uint32_t MdGetPalette(MD_CONVERT_CTX* ctx, uint8_t** palette, uint32_t* count);
/* 255: a source alpha byte is opacity; any other value: it is transparency. */
PORTRIX_API void MdSetTransColor(MD_CONVERT_CTX* ctx, uint8_t value);
PORTRIX_API void MdSetbTransColorGif(MD_CONVERT_CTX* ctx, uint32_t flag);
PORTRIX_API void MdSetbTransColorPng(MD_CONVERT_CTX* ctx, uint32_t flag);
/* The palette index that a GIF marks transparent. */
PORTRIX_API void MdSetdwTransColorGif(MD_CONVERT_CTX* ctx, uint32_t index);
PORTRIX_API void MdSetbSupportTransparency(MD_CONVERT_CTX* ctx, uint32_t flag);
/* The colour that transparent pixels become: blue in bits 0-7, green 8-15, red 16-23. */
PORTRIX_API void MdSetBackGroundColor(MD_CONVERT_CTX* ctx, uint32_t colour);
/* With `flag`, 32-bit destinations take `value` as their alpha byte. */
PORTRIX_API void MdSetAlpha(MD_CONVERT_CTX* ctx, uint32_t flag, uint32_t value);

/* Converts `width` pixels of one row. */
PORTRIX_API void MdConvertLine(const uint8_t* src, uint8_t* dst, int32_t width,
                               const MD_CONVERT_CTX* ctx);
/* Converts one icon row: colours and a 1-bit mask row. */
PORTRIX_API void MdConvertLine_ICO(const uint8_t* src, const uint8_t* mask, uint8_t* dst,
                                   int32_t width, const MD_CONVERT_CTX* ctx);
/* Converts one row between two ids without a context of the caller's: 0, or 3 (nothing
 * converted) for a pair no line converter serves. Palette sources have no palette here. */
PORTRIX_API uint32_t MdConvertRGB(const uint8_t* src, uint8_t* dst, uint32_t srcId, uint32_t dstId,
                                  int32_t width);

/* What the sessions know of an old id: the id, bits per pixel, three channel masks (RGB ids;
 * 0xFF for the palette ids) and two words that stay 0. */
typedef struct MPIXEL {
  uint32_t colorId;
  uint32_t bits;
  uint32_t masks[3];
  uint32_t reserved[2];
} MPIXEL;
PORTRIX_ASSERT_SIZE(MPIXEL, 28);

/* Zeroes *pixel and describes `oldId`: 0; 2 for a null pixel; 3 for an id it does not know. */
PORTRIX_API uint32_t MUtilsFormat2MPixel(uint32_t oldId, MPIXEL* pixel);
/* The planes of `oldId`: 1 (single-plane ids), 3 (planar YUV ids) or 0 (unknown). */
PORTRIX_API uint32_t MUtilsGetColorSpacePanes(uint32_t oldId);

/* A colour converter: a line context or an engine handle, for one pair of ids. */
typedef struct MCC_HANDLE MCC_HANDLE;

/* Makes a converter from `src` to `dst`. Pairs that a line converter serves take the line road
 * (`preferEngine` sends 32-bit alpha destinations of an opaque source to the engine); the rest
 * go to the engine, sized by the two rectangles' right and bottom, with the YUV standard bits of
 * both ids replaced by `yuvBits` when `yuvOverride` is set. `params` is the session's parameter
 * block (word 10: the alpha value) or null. Null on failure. */
PORTRIX_API MCC_HANDLE* MCC_Init(KMCM_MANAGER* cm, const uint32_t* params, const MRECT* dstRect,
                                 const MPIXEL* dst, const MRECT* srcRect, const MPIXEL* src,
                                 uint32_t yuvOverride, uint32_t yuvBits, uint32_t preferEngine);
/* Converts the rows of `rect` (`unused` is not read). Engine road: the engine's result; line
 * road: 0. */
PORTRIX_API uint32_t MCC_Process(MCC_HANDLE* h, uint8_t* dstPlanes[3], const MRECT* rect,
                                 int32_t dstPitches[3], const MRECT* unused, uint8_t* srcPlanes[3],
                                 int32_t srcPitches[3]);
/* Converts icon rows with their masks on the line road: 0; 3 when the pair has no icon
 * converter (MCC_SetbTransColorICO chooses it); 2 on the engine road. */
PORTRIX_API uint32_t MCC_Process_ICO(MCC_HANDLE* h, uint8_t* dstPlanes[3], const MRECT* rect,
                                     int32_t dstPitches[3], const MRECT* unused,
                                     uint8_t* srcPlanes[3], int32_t srcPitches[3],
                                     uint8_t* maskPlanes[3], int32_t maskPitches[3]);
/* Engine road: maps `a` into `b` through the engine (MPPAlign with b first); line road: 3;
 * null handle: 2. */
PORTRIX_API uint32_t MCC_Align(MCC_HANDLE* h, MRECT* a, MRECT* b);
/* Frees the converter; null is accepted. */
PORTRIX_API void MCC_Release(MCC_HANDLE* h);

/* The line settings above, passed on unchanged on the line road (their results as there, else
 * 0); 3 on the engine road, where nothing changes. MCC_SetFillMode also gives 3 for null. */
PORTRIX_API uint32_t MCC_SetPalette(MCC_HANDLE* h, const uint8_t* srcPalette,
                                    const uint8_t* dstPalette);
PORTRIX_API uint32_t MCC_SetFillMode(MCC_HANDLE* h, uint32_t mode);
PORTRIX_API uint32_t MCC_SetTransColor(MCC_HANDLE* h, uint8_t value);
PORTRIX_API uint32_t MCC_SetbTransColorGif(MCC_HANDLE* h, uint32_t flag);
PORTRIX_API uint32_t MCC_SetdwTransColorGif(MCC_HANDLE* h, uint32_t index);
PORTRIX_API uint32_t MCC_SetbTransColorPng(MCC_HANDLE* h, uint32_t flag);
PORTRIX_API uint32_t MCC_SetbSupportTransparency(MCC_HANDLE* h, uint32_t flag);
PORTRIX_API uint32_t MCC_SetBackGroundColor(MCC_HANDLE* h, uint32_t colour);
PORTRIX_API uint32_t MCC_SetAlpha(MCC_HANDLE* h, uint32_t flag, uint32_t value);
PORTRIX_API uint32_t MCC_SetbTransColorICO(MCC_HANDLE* h, uint32_t flag);

PORTRIX_END_DECLS

#endif /* PORTRIX_COLOUR_CONVERTER_H */
