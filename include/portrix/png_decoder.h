/* The PNG decoder: a thin layer over libpng's reading side that hands out rows one at a time
 * in the file's own layout (palette indices, grey, grey and alpha, blue-green-red with or
 * without alpha; 16-bit samples cut to 8 bits), optionally reduced by nearest-neighbour
 * sampling. Interlaced images come pass after pass; each pass stores only its own pixels into
 * the row it is given, so a caller that hands back the same memory for the same row builds
 * the picture.
 *
 * Results: 2 null arguments, 3 not a PNG, 4 out of memory, 5 a size set after the first row,
 * 1 any libpng error (corrupt or truncated data); after 1 the decoder may only be released. */
#ifndef PORTRIX_PNG_DECODER_H
#define PORTRIX_PNG_DECODER_H

#include "portrix/bmp_decoder.h"
#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* What the decoder knows once libpng has read the header chunks. */
typedef struct PNG_DECODE_INFO {
  MUInt32 interlaced;   /* 0 or 1 */
  MUInt32 passes;       /* 7 for an interlaced image, else 1 */
  MUInt32 outputHeight; /* after reduction */
  MUInt32 outputWidth;
  MUInt32 rowBytes;   /* of one full source row after the transformations */
  MUInt32 pixelDepth; /* bits per pixel after the transformations */
  MUInt32 bitDepth;   /* bits per sample after the transformations */
  MUInt32 paletteEntries;
  MUInt32 xResolution; /* pixels per metre; 72 for unit 2; 0 without pHYs */
  MUInt32 yResolution;
  MUInt32 hasTransparency; /* a tRNS chunk is present */
} PNG_DECODE_INFO;
PORTRIX_ASSERT_SIZE(PNG_DECODE_INFO, 44);

/* One decoder, made by PNG_DecodeInit. */
typedef struct PNG_DECODE_CTX PNG_DECODE_CTX;

/* Reads the signature and the header chunks from offset 0 of the stream, which stays the
 * caller's and must outlive the decoder. */
PORTRIX_API MSTATUS PNG_DecodeInit(MSTREAM_HANDLE stream, PNG_DECODE_CTX** ctx);
PORTRIX_API MSTATUS PNG_DecodeUninit(PNG_DECODE_CTX* ctx);
/* Chooses the output size for a request: a request of 0 or below, or one at least the image
 * size, is the full size; otherwise the largest size with the image's proportions that fits.
 * The chosen size is written back. */
PORTRIX_API MSTATUS PNG_DecodeSetDimension(PNG_DECODE_CTX* ctx, MInt32* width, MInt32* height);
/* Delivers the next row into `row`: `first` is its output row within the current pass and
 * `count` 1, or 0 once every pass is done. `rows` must be at least 1; one row is delivered. */
PORTRIX_API MSTATUS PNG_DecodeScanLines(PNG_DECODE_CTX* ctx, MUInt8* row, MInt32 rows,
                                        MUInt32* first, MUInt32* count);
/* *size = the palette size in bytes (4 an entry); with a buffer of that size, the entries
 * blue, green, red (red first after PNG_DecodeSetRGBInvert), alpha (the tRNS alpha, else 255). */
PORTRIX_API MSTATUS PNG_DecodeGetColorTab(PNG_DECODE_CTX* ctx, MUInt8* buffer, MUInt32* size);
PORTRIX_API MSTATUS PNG_DecodeGetPngInfo(PNG_DECODE_CTX* ctx, PNG_DECODE_INFO* info);
/* The output described as a 40-byte info header, with the pHYs resolution. */
PORTRIX_API MSTATUS PNG_DecodeGetInfoHeader(PNG_DECODE_CTX* ctx, BMP_INFO_HEADER* header);
/* Colour samples in red, green, blue order; only before the first row. */
PORTRIX_API MSTATUS PNG_DecodeSetRGBInvert(PNG_DECODE_CTX* ctx);
/* Width, height and the bits per pixel of the delivered rows, from the header chunk alone;
 * leaves the stream at offset 0. 3 not a PNG, 4101 a seek failed, 4102 a short header. */
PORTRIX_API MSTATUS PNG_GetInfoFromFile(MSTREAM_HANDLE stream, MInt32* width, MInt32* height,
                                        MInt32* bits);

PORTRIX_END_DECLS

#endif /* PORTRIX_PNG_DECODER_H */
